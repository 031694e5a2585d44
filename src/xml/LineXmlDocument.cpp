#include "xml/LineXmlDocument.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

bool isAscii(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether an ASCII line contains an ASCII needle that is already lower-case, ignoring the line's case.
bool asciiContainsLower(QStringView line, QStringView lowNeedle) {
    const qsizetype n = lowNeedle.size();
    if (n == 0)
        return true;
    const char16_t first = lowNeedle.at(0).unicode();
    const bool firstHasCase = first >= u'a' && first <= u'z';
    for (qsizetype at = 0; at + n <= line.size(); ++at) {
        if (!firstHasCase) {
            at = line.indexOf(QChar(first), at);
            if (at < 0 || at + n > line.size())
                return false;
        }
        qsizetype k = 0;
        while (k < n && asciiLower(line.at(at + k).unicode()) == lowNeedle.at(k).unicode())
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// True when line.toLower() contains lowNeedle (a lower-cased needle). ASCII lines take a path without
// allocating, where ignoring case and lower-casing agree.
bool containsLowered(const QString &line, const QString &lowNeedle, bool needleAscii) {
    if (isAscii(line))
        return needleAscii && asciiContainsLower(line, lowNeedle);
    return line.toLower().contains(lowNeedle);
}

// A document line as node markers are compared with it: the line itself, or when ignoring case its lower-case
// form, which for ASCII lines is compared without being built. Markers are lower-case when ignoring case.
class ComparedLine {
public:
    ComparedLine(const QString &line, bool ignoreCase)
        : m_line(line), m_ignoreCase(ignoreCase), m_ascii(ignoreCase && isAscii(line)) {
        if (m_ignoreCase && !m_ascii)
            m_lower = line.toLower();
    }

    bool contains(const QString &marker, bool markerAscii) const {
        if (!m_ignoreCase)
            return m_line.contains(marker);
        if (m_ascii)
            return markerAscii && asciiContainsLower(m_line, marker);
        return m_lower.contains(marker);
    }

    bool equals(const QString &marker, bool markerAscii) const {
        if (!m_ignoreCase)
            return m_line == marker;
        if (m_ascii)
            return markerAscii && m_line.size() == marker.size() && asciiContainsLower(m_line, marker);
        return m_lower == marker;
    }

    QString text() const { return !m_ignoreCase ? m_line : m_ascii ? m_line.toLower() : m_lower; }

private:
    const QString &m_line;
    bool m_ignoreCase;
    bool m_ascii;
    QString m_lower;
};

// Removes every occurrence of needle, left to right, without rescanning what the removal joins together.
QString removeAll(const QString &s, const QString &needle, Qt::CaseSensitivity cs) {
    qsizetype hit = s.indexOf(needle, 0, cs);
    if (hit < 0 || needle.isEmpty())
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    while (hit >= 0) {
        out.append(QStringView(s).sliced(from, hit - from));
        from = hit + needle.size();
        hit = s.indexOf(needle, from, cs);
    }
    out.append(QStringView(s).sliced(from));
    return out;
}

// Finds the first occurrence of a fixed needle at or after a position, for positions that only grow:
// a previous answer stays valid while it lies at or after the position asked for.
class ForwardFinder {
public:
    qsizetype find(QStringView text, QStringView needle, qsizetype pos) {
        if (m_found == -1 || m_found >= pos)
            return m_found;
        m_found = text.indexOf(needle, pos);
        return m_found;
    }

private:
    qsizetype m_found = -2; // -2: not searched yet; -1: absent from the last position searched on
};

// One line per item: each line holding both markers becomes the opening marker, one line per child element
// and the closing marker. In the cut mode an unclosed or self-closing child becomes an empty item.
QStringList reshapeItems(const QStringList &lines, const QString &open, const QString &close, bool cutMode) {
    QStringList out;
    const QString lt = QStringLiteral("<");
    const QString gt = QStringLiteral(">");
    const QString brackets = QStringLiteral("]]");
    for (const QString &line : lines) {
        const qsizetype openAt = line.indexOf(open);
        if (openAt < 0 || !line.contains(close))
            continue;
        out.append(open);
        // Everything after the opening marker; s below is always a suffix of this text, starting at pos.
        const QString text = removeAll(line.sliced(openAt + open.size()), close, Qt::CaseSensitive);
        ForwardFinder nextLt, nextGt, nextBrackets;
        QHash<QString, ForwardFinder> nextEnd;
        qsizetype pos = 0;
        while (pos < text.size() && nextLt.find(text, lt, pos) >= 0) {
            const qsizetype tagEnd = nextGt.find(text, gt, pos);
            if (tagEnd < 0)
                break; // a "<" with no ">" after it: nothing more can be read from this line
            const QString tag = text.sliced(pos, tagEnd - pos + 1);
            const QString name = tag.size() >= 2 ? tag.sliced(1, tag.size() - 2) : QString();
            const QString end = QStringLiteral("</") + name + gt;
            pos = tagEnd + 1; // the tag is a prefix of s, so its first occurrence ends here
            ForwardFinder &endFinder = nextEnd[end];
            if (cutMode && endFinder.find(text, end, pos) < 0) {
                // The end tag is put in front of s: the value before it is empty and removing up to
                // that end tag leaves s as it is now.
                out.append(tag + end);
                continue;
            }
            QString value;
            if (QStringView(text).sliced(pos).startsWith(kCDataOpen)) {
                pos += kCDataOpen.size();
                const qsizetype stop = nextBrackets.find(text, brackets, pos);
                if (stop >= 0)
                    value = text.sliced(pos, stop - pos);
            } else {
                const qsizetype stop = nextLt.find(text, lt, pos);
                if (stop >= 0)
                    value = text.sliced(pos, stop - pos);
            }
            out.append(tag + value + end);
            const qsizetype endAt = endFinder.find(text, end, pos);
            if (endAt >= 0)
                pos = endAt + end.size();
        }
        out.append(close);
    }
    return out;
}

// Cuts every stretch from an opening marker to the next closing marker out of the whole text.
QStringList cutNodes(const QStringList &lines, const QString &open, const QString &close) {
    const QString text = lines.join(QStringLiteral("\r\n"));
    QStringList out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype openAt = text.indexOf(open, pos);
        if (openAt < 0)
            break;
        const qsizetype closeAt = text.indexOf(close, openAt);
        if (closeAt < 0)
            break; // the chunk would hold no closing marker and be dropped anyway
        const qsizetype chunkEnd = closeAt + close.size();
        out.append(textenc::splitLines(text.sliced(openAt, chunkEnd - openAt)));
        pos = chunkEnd;
    }
    return out;
}

// A value of only digits and minus signs as a signed decimal number; 0 for anything else, including
// values such as "1-2", "--5" or numbers out of range.
template <typename T> T toNumber(const QString &value) {
    if (value.isEmpty() || value == QLatin1String("-"))
        return 0;
    for (QChar c : value) {
        if (c != u'-' && (c < u'0' || c > u'9'))
            return 0;
    }
    bool ok = false;
    T number;
    if constexpr (sizeof(T) == 4)
        number = value.toInt(&ok, 10);
    else
        number = value.toLongLong(&ok, 10);
    return ok ? number : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Loading

void LineXmlDocument::loadFromFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    int bomLength = 0;
    const TextEncoding enc = textenc::detect(bytes, &bomLength);
    lines = textenc::splitLines(textenc::decodeKeepingBytes(bytes, enc));
    m_encoding = enc;
}

void LineXmlDocument::loadFromStream(QIODevice &device, std::optional<TextEncoding> encoding) {
    lines.clear();
    try {
        if (!device.isOpen() || !device.isReadable())
            return;
        if (!device.isSequential() && !device.seek(0))
            return;
        const QByteArray bytes = device.readAll();
        TextEncoding enc;
        if (encoding) {
            enc = *encoding;
        } else {
            int bomLength = 0;
            enc = textenc::detect(bytes, &bomLength);
        }
        lines = textenc::splitLines(textenc::decodeKeepingBytes(bytes, enc));
        m_encoding = enc;
    } catch (const std::exception &) {
        lines.clear();
    }
}

void LineXmlDocument::assignLines(const QStringList &documentLines) {
    lines = documentLines;
}

void LineXmlDocument::clear() {
    nodeStartLines.clear();
    nodeEndLines.clear();
    nodeCount = 0;
    lines.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Reading

bool LineXmlDocument::selectNodes(const QString &name, XmlReshape reshape, NodeSelectionOptions options) {
    nodeCount = 0;
    if (lines.isEmpty())
        return false;

    if (reshape == XmlReshape::ItemLines || reshape == XmlReshape::CutNodes) {
        const QString open = QLatin1Char('<') + name + QLatin1Char('>');
        const QString close = QStringLiteral("</") + name + QLatin1Char('>');
        if (reshape == XmlReshape::CutNodes)
            lines = cutNodes(lines, open, close);
        lines = reshapeItems(lines, open, close, reshape == XmlReshape::CutNodes);
    }
    if (lines.isEmpty())
        return false;

    const bool ignoreCase = options.ignoreCase;
    const bool wholeLineMarkers = options.wholeLineMarkers;
    const QString comparedName = ignoreCase ? name.toLower() : name;
    QString open = QLatin1Char('<') + comparedName + QLatin1Char('>');
    QString close = QStringLiteral("</") + comparedName + QLatin1Char('>');

    nodeStartLines.clear();
    nodeEndLines.clear();

    const qsizetype count = lines.size();
    if (wholeLineMarkers) {
        const bool openAscii = isAscii(open);
        const bool closeAscii = isAscii(close);
        qsizetype openLine = -1;
        qsizetype closeLine = -1;
        for (qsizetype i = 0; i < count && (openLine < 0 || closeLine < 0); ++i) {
            const ComparedLine line(lines.at(i), ignoreCase);
            if (openLine < 0 && line.contains(open, openAscii))
                openLine = i;
            if (closeLine < 0 && line.contains(close, closeAscii))
                closeLine = i;
        }
        if (openLine < 0 || closeLine < 0)
            return false;
        open = ComparedLine(lines.at(openLine), ignoreCase).text();
        close = ComparedLine(lines.at(closeLine), ignoreCase).text();
    }

    const bool openAscii = isAscii(open);
    const bool closeAscii = isAscii(close);
    std::vector<bool> isOpen(count), isClose(count);
    qint32 openCount = 0;
    qint32 closeCount = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const ComparedLine line(lines.at(i), ignoreCase);
        isOpen[i] = wholeLineMarkers ? line.equals(open, openAscii) : line.contains(open, openAscii);
        isClose[i] = wholeLineMarkers ? line.equals(close, closeAscii) : line.contains(close, closeAscii);
        openCount += isOpen[i];
        closeCount += isClose[i];
    }
    if (options.firstNodeOnly) {
        openCount = std::min(openCount, 1);
        closeCount = std::min(closeCount, 1);
    }
    nodeCount = openCount;
    if (openCount != closeCount)
        return false;

    // The first closing line after each line, 0 when none follows.
    std::vector<qint32> nextClose(count, 0);
    for (qsizetype i = count - 2; i >= 0; --i)
        nextClose[i] = isClose[i + 1] ? qint32(i + 1) : nextClose[i + 1];

    nodeStartLines.reserve(nodeCount);
    nodeEndLines.reserve(nodeCount);
    for (qsizetype i = 0; i < count && nodeStartLines.size() < nodeCount; ++i) {
        if (!isOpen[i])
            continue;
        nodeStartLines.append(quint32(i));
        nodeEndLines.append(nextClose[i]);
    }
    return true;
}

void LineXmlDocument::selectNode(int node) {
    // Node numbers beyond the recorded locations (after a count mismatch) are out of range too.
    if (node < 1 || node > nodeCount || node > nodeStartLines.size() || node > nodeEndLines.size())
        return;
    nodeStart = qint32(nodeStartLines.at(node - 1));
    nodeEnd = nodeEndLines.at(node - 1);
}

namespace {

// The index of the first line strictly inside the current node that holds <name>, or -1.
qsizetype findItemLine(const LineXmlDocument &xml, const QString &name, bool exactCase) {
    const QStringList &lines = xml.lines;
    const qint64 first = std::max<qint64>(qint64(xml.nodeStart) + 1, 0);
    const qint64 last = std::min<qint64>(qint64(xml.nodeEnd) - 1, qint64(lines.size()) - 1);
    const QString needle = QLatin1Char('<') + name + QLatin1Char('>');
    if (exactCase) {
        for (qint64 i = first; i <= last; ++i) {
            if (lines.at(i).contains(needle))
                return i;
        }
        return -1;
    }
    const QString lowNeedle = needle.toLower();
    const bool needleAscii = isAscii(lowNeedle);
    for (qint64 i = first; i <= last; ++i) {
        if (containsLowered(lines.at(i), lowNeedle, needleAscii))
            return i;
    }
    return -1;
}

QString extractValue(const LineXmlDocument &xml, const QString &name, bool exactCase) {
    const qsizetype index = findItemLine(xml, name, exactCase);
    if (index < 0)
        return {};
    const Qt::CaseSensitivity markerCase = exactCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString line =
        removeAll(removeAll(xml.lines.at(index), kCDataOpen, markerCase), kCDataClose, markerCase);
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    // Tags spelled in another case than asked give an empty value.
    const qsizetype openAt = line.indexOf(open);
    if (openAt < 0)
        return {};
    const qsizetype valueAt = openAt + open.size();
    const qsizetype closeAt = line.indexOf(close, valueAt);
    if (closeAt < 0)
        return {};
    return line.sliced(valueAt, closeAt - valueAt);
}

} // namespace

bool LineXmlDocument::hasItem(const QString &name) const {
    return findItemLine(*this, name, false) >= 0;
}

QString LineXmlDocument::item(const QString &name) const {
    return extractValue(*this, name, false);
}

QString LineXmlDocument::itemExactCase(const QString &name) const {
    return extractValue(*this, name, true);
}

bool LineXmlDocument::itemAsBoolean(const QString &name) const {
    return item(name) == QLatin1String("1");
}

qint32 LineXmlDocument::itemAsInteger(const QString &name) const {
    return toNumber<qint32>(item(name));
}

qint64 LineXmlDocument::itemAsInteger64(const QString &name) const {
    return toNumber<qint64>(item(name));
}

qint32 LineXmlDocument::itemAsIntegerExactCase(const QString &name) const {
    return toNumber<qint32>(itemExactCase(name));
}

qint64 LineXmlDocument::itemAsInteger64ExactCase(const QString &name) const {
    return toNumber<qint64>(itemExactCase(name));
}

QString LineXmlDocument::nodeText(int node) const {
    if (node < 1 || node > nodeCount || node > nodeStartLines.size() || node > nodeEndLines.size())
        return {};
    const qint64 first = nodeStartLines.at(node - 1);
    const qint64 last = std::min<qint64>(nodeEndLines.at(node - 1), qint64(lines.size()) - 1);
    QString out;
    for (qint64 i = first; i <= last; ++i) {
        out += lines.at(i);
        out += QLatin1String("\r\n");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

void LineXmlDocument::startDocument() {
    lines.clear();
}

namespace {

QString withComment(const QString &line, const QString &comment) {
    return comment.isEmpty() ? line : line + QStringLiteral(" // ") + comment;
}

} // namespace

void LineXmlDocument::writeOpenNode(const QString &name, const QString &comment) {
    lines.append(withComment(QLatin1Char('<') + name + QLatin1Char('>'), comment));
}

void LineXmlDocument::writeOpenSubNode(const QString &name, const QString &comment) {
    lines.append(withComment(QStringLiteral("  <") + name + QLatin1Char('>'), comment));
}

void LineXmlDocument::writeItem(const QString &name, const QString &value, const QString &comment,
                                bool wrapInCData) {
    const QString written = wrapInCData ? kCDataOpen + value + kCDataClose : value;
    lines.append(withComment(QStringLiteral("    <") + name + QLatin1Char('>') + written +
                                 QStringLiteral("</") + name + QLatin1Char('>'),
                             comment));
}

void LineXmlDocument::writeBooleanItem(const QString &name, bool value, const QString &comment,
                                       bool wrapInCData) {
    writeItem(name, value ? QStringLiteral("1") : QStringLiteral("0"), comment, wrapInCData);
}

void LineXmlDocument::writeComment(const QString &comment) {
    lines.append(QStringLiteral("// ") + comment);
}

void LineXmlDocument::writeCloseSubNode(const QString &name) {
    lines.append(QStringLiteral("  </") + name + QLatin1Char('>'));
}

void LineXmlDocument::writeCloseNode(const QString &name) {
    lines.append(QStringLiteral("</") + name + QLatin1Char('>'));
}

QByteArray LineXmlDocument::toBytes(std::optional<TextEncoding> encoding) const {
    const TextEncoding enc = encoding.value_or(m_encoding);
    qsizetype length = 0;
    for (const QString &line : lines)
        length += line.size() + 2;
    QString text;
    text.reserve(length);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return textenc::byteOrderMark(enc) + textenc::encodeKeepingBytes(text, enc);
}

void LineXmlDocument::save(const QString &path, std::optional<TextEncoding> encoding) const {
    writeFileAtomically(path, toBytes(encoding));
}

// ---------------------------------------------------------------------------------------------------------

QString readXmlItem(const QString &text, const QString &item, const QString &node, XmlReshape reshape) {
    LineXmlDocument xml;
    xml.assignLines(textenc::splitLines(text));
    xml.selectNodes(node, reshape, {.ignoreCase = true, .firstNodeOnly = true});
    if (xml.nodeCount != 1)
        return {};
    xml.selectNode(1);
    return xml.item(item);
}
