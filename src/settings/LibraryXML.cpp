#include "LibraryXML.h"

#include "AtomicFile.h"
#include "FileError.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

bool IsAscii(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether an ASCII line contains an ASCII needle that is already lower-case, ignoring the line's case.
bool AsciiContainsLower(QStringView line, QStringView lowNeedle) {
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
        while (k < n && AsciiLower(line.at(at + k).unicode()) == lowNeedle.at(k).unicode())
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// True when line.toLower() contains lowNeedle (a lower-cased needle). ASCII lines take a path without
// allocating, where ignoring case and lower-casing agree.
bool ContainsLowered(const QString &line, const QString &lowNeedle, bool needleAscii) {
    if (IsAscii(line))
        return needleAscii && AsciiContainsLower(line, lowNeedle);
    return line.toLower().contains(lowNeedle);
}

// A document line as node markers are compared with it: the line itself, or when ignoring case its lower-case
// form, which for ASCII lines is compared without being built. Markers are lower-case when ignoring case.
class ComparedLine {
public:
    ComparedLine(const QString &line, bool ignoreCase)
        : fLine(line), fIgnoreCase(ignoreCase), fAscii(ignoreCase && IsAscii(line)) {
        if (fIgnoreCase && !fAscii)
            fLower = line.toLower();
    }

    bool Contains(const QString &marker, bool markerAscii) const {
        if (!fIgnoreCase)
            return fLine.contains(marker);
        if (fAscii)
            return markerAscii && AsciiContainsLower(fLine, marker);
        return fLower.contains(marker);
    }

    bool Equals(const QString &marker, bool markerAscii) const {
        if (!fIgnoreCase)
            return fLine == marker;
        if (fAscii)
            return markerAscii && fLine.size() == marker.size() && AsciiContainsLower(fLine, marker);
        return fLower == marker;
    }

    QString Text() const { return !fIgnoreCase ? fLine : fAscii ? fLine.toLower() : fLower; }

private:
    const QString &fLine;
    bool fIgnoreCase;
    bool fAscii;
    QString fLower;
};

// Removes every occurrence of needle, left to right, without rescanning what the removal joins together.
QString RemoveAll(const QString &s, const QString &needle, Qt::CaseSensitivity cs) {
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
    qsizetype Find(QStringView text, QStringView needle, qsizetype pos) {
        if (fFound == -1 || fFound >= pos)
            return fFound;
        fFound = text.indexOf(needle, pos);
        return fFound;
    }

private:
    qsizetype fFound = -2; // -2: not searched yet; -1: absent from the last position searched on
};

// One line per item: each line holding both markers becomes the opening marker, one line per child element
// and the closing marker. In the cut mode an unclosed or self-closing child becomes an empty item.
QStringList ReshapeItems(const QStringList &lines, const QString &open, const QString &close, bool cutMode) {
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
        const QString text = RemoveAll(line.sliced(openAt + open.size()), close, Qt::CaseSensitive);
        ForwardFinder nextLt, nextGt, nextBrackets;
        QHash<QString, ForwardFinder> nextEnd;
        qsizetype pos = 0;
        while (pos < text.size() && nextLt.Find(text, lt, pos) >= 0) {
            const qsizetype tagEnd = nextGt.Find(text, gt, pos);
            if (tagEnd < 0)
                break; // a "<" with no ">" after it: nothing more can be read from this line
            const QString tag = text.sliced(pos, tagEnd - pos + 1);
            const QString name = tag.size() >= 2 ? tag.sliced(1, tag.size() - 2) : QString();
            const QString end = QStringLiteral("</") + name + gt;
            pos = tagEnd + 1; // the tag is a prefix of s, so its first occurrence ends here
            ForwardFinder &endFinder = nextEnd[end];
            if (cutMode && endFinder.Find(text, end, pos) < 0) {
                // The end tag is put in front of s: the value before it is empty and removing up to
                // that end tag leaves s as it is now.
                out.append(tag + end);
                continue;
            }
            QString value;
            if (QStringView(text).sliced(pos).startsWith(kCDataOpen)) {
                pos += kCDataOpen.size();
                const qsizetype stop = nextBrackets.Find(text, brackets, pos);
                if (stop >= 0)
                    value = text.sliced(pos, stop - pos);
            } else {
                const qsizetype stop = nextLt.Find(text, lt, pos);
                if (stop >= 0)
                    value = text.sliced(pos, stop - pos);
            }
            out.append(tag + value + end);
            const qsizetype endAt = endFinder.Find(text, end, pos);
            if (endAt >= 0)
                pos = endAt + end.size();
        }
        out.append(close);
    }
    return out;
}

// Cuts every stretch from an opening marker to the next closing marker out of the whole text.
QStringList CutNodes(const QStringList &lines, const QString &open, const QString &close) {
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
        out.append(textenc::SplitLines(text.sliced(openAt, chunkEnd - openAt)));
        pos = chunkEnd;
    }
    return out;
}

// A value of only digits and minus signs as a signed decimal number; 0 for anything else, including
// values such as "1-2", "--5" or numbers out of range.
template <typename T> T ToNumber(const QString &value) {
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

void TLibXML::LoadFromFile(const QString &tf) {
    QFile file(tf);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(tf, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(tf, file.errorString());
    int bomLength = 0;
    const TextEncoding enc = textenc::Detect(bytes, &bomLength);
    Data = textenc::SplitLines(textenc::Decode(bytes, enc));
    fEncoding = enc;
}

void TLibXML::LoadFromStream(QIODevice &st, std::optional<TextEncoding> Encoding) {
    Data.clear();
    try {
        if (!st.isOpen() || !st.isReadable())
            return;
        if (!st.isSequential() && !st.seek(0))
            return;
        const QByteArray bytes = st.readAll();
        TextEncoding enc;
        if (Encoding) {
            enc = *Encoding;
        } else {
            int bomLength = 0;
            enc = textenc::Detect(bytes, &bomLength);
        }
        Data = textenc::SplitLines(textenc::Decode(bytes, enc));
        fEncoding = enc;
    } catch (const std::exception &) {
        Data.clear();
    }
}

void TLibXML::AssignTS(const QStringList &ts) {
    Data = ts;
}

void TLibXML::ClearData() {
    NodeLocsStart.clear();
    NodeLocsEnd.clear();
    Nodes = 0;
    Data.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Reading

bool TLibXML::SetMainNode(const QString &it, XML2Modes Mode, bool StrictNodes, bool IgnoreCase,
                          bool UniqueNode) {
    Nodes = 0;
    if (Data.isEmpty())
        return false;

    if (Mode == xmTT_ || Mode == xmGoogle_) {
        const QString open = QLatin1Char('<') + it + QLatin1Char('>');
        const QString close = QStringLiteral("</") + it + QLatin1Char('>');
        if (Mode == xmGoogle_)
            Data = CutNodes(Data, open, close);
        Data = ReshapeItems(Data, open, close, Mode == xmGoogle_);
    }
    if (Data.isEmpty())
        return false;

    const QString name = IgnoreCase ? it.toLower() : it;
    QString open = QLatin1Char('<') + name + QLatin1Char('>');
    QString close = QStringLiteral("</") + name + QLatin1Char('>');

    NodeLocsStart.clear();
    NodeLocsEnd.clear();

    const qsizetype count = Data.size();
    if (StrictNodes) {
        const bool openAscii = IsAscii(open);
        const bool closeAscii = IsAscii(close);
        qsizetype openLine = -1;
        qsizetype closeLine = -1;
        for (qsizetype i = 0; i < count && (openLine < 0 || closeLine < 0); ++i) {
            const ComparedLine line(Data.at(i), IgnoreCase);
            if (openLine < 0 && line.Contains(open, openAscii))
                openLine = i;
            if (closeLine < 0 && line.Contains(close, closeAscii))
                closeLine = i;
        }
        if (openLine < 0 || closeLine < 0)
            return false;
        open = ComparedLine(Data.at(openLine), IgnoreCase).Text();
        close = ComparedLine(Data.at(closeLine), IgnoreCase).Text();
    }

    const bool openAscii = IsAscii(open);
    const bool closeAscii = IsAscii(close);
    std::vector<bool> isOpen(count), isClose(count);
    qint32 openCount = 0;
    qint32 closeCount = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const ComparedLine line(Data.at(i), IgnoreCase);
        isOpen[i] = StrictNodes ? line.Equals(open, openAscii) : line.Contains(open, openAscii);
        isClose[i] = StrictNodes ? line.Equals(close, closeAscii) : line.Contains(close, closeAscii);
        openCount += isOpen[i];
        closeCount += isClose[i];
    }
    if (UniqueNode) {
        openCount = std::min(openCount, 1);
        closeCount = std::min(closeCount, 1);
    }
    Nodes = openCount;
    if (openCount != closeCount)
        return false;

    // The first closing line after each line, 0 when none follows.
    std::vector<qint32> nextClose(count, 0);
    for (qsizetype i = count - 2; i >= 0; --i)
        nextClose[i] = isClose[i + 1] ? qint32(i + 1) : nextClose[i + 1];

    NodeLocsStart.reserve(Nodes);
    NodeLocsEnd.reserve(Nodes);
    for (qsizetype i = 0; i < count && NodeLocsStart.size() < Nodes; ++i) {
        if (!isOpen[i])
            continue;
        NodeLocsStart.append(quint32(i));
        NodeLocsEnd.append(nextClose[i]);
    }
    return true;
}

void TLibXML::LoadNode(int itm) {
    // Node numbers beyond the recorded locations (after a count mismatch) are out of range too.
    if (itm < 1 || itm > Nodes || itm > NodeLocsStart.size() || itm > NodeLocsEnd.size())
        return;
    NodeStart = qint32(NodeLocsStart.at(itm - 1));
    NodeEnd = NodeLocsEnd.at(itm - 1);
}

namespace {

// The index of the first line strictly inside the current node that holds <it>, or -1.
qsizetype FindItemLine(const TLibXML &xml, const QString &it, bool exactCase) {
    const QStringList &Data = xml.Data;
    const qint64 first = std::max<qint64>(qint64(xml.NodeStart) + 1, 0);
    const qint64 last = std::min<qint64>(qint64(xml.NodeEnd) - 1, qint64(Data.size()) - 1);
    const QString needle = QLatin1Char('<') + it + QLatin1Char('>');
    if (exactCase) {
        for (qint64 i = first; i <= last; ++i) {
            if (Data.at(i).contains(needle))
                return i;
        }
        return -1;
    }
    const QString lowNeedle = needle.toLower();
    const bool needleAscii = IsAscii(lowNeedle);
    for (qint64 i = first; i <= last; ++i) {
        if (ContainsLowered(Data.at(i), lowNeedle, needleAscii))
            return i;
    }
    return -1;
}

QString ExtractValue(const TLibXML &xml, const QString &it, bool exactCase) {
    const qsizetype index = FindItemLine(xml, it, exactCase);
    if (index < 0)
        return {};
    const Qt::CaseSensitivity markerCase = exactCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString line =
        RemoveAll(RemoveAll(xml.Data.at(index), kCDataOpen, markerCase), kCDataClose, markerCase);
    const QString open = QLatin1Char('<') + it + QLatin1Char('>');
    const QString close = QStringLiteral("</") + it + QLatin1Char('>');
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

bool TLibXML::ItemExists(const QString &it) const {
    return FindItemLine(*this, it, false) >= 0;
}

QString TLibXML::GetItem(const QString &it) const {
    return ExtractValue(*this, it, false);
}

QString TLibXML::GetItemCase(const QString &it) const {
    return ExtractValue(*this, it, true);
}

bool TLibXML::GetItemBool(const QString &it) const {
    return GetItem(it) == QLatin1String("1");
}

qint32 TLibXML::GetItemInt(const QString &it) const {
    return ToNumber<qint32>(GetItem(it));
}

qint64 TLibXML::GetItemInt64(const QString &it) const {
    return ToNumber<qint64>(GetItem(it));
}

qint32 TLibXML::GetItemIntCase(const QString &it) const {
    return ToNumber<qint32>(GetItemCase(it));
}

qint64 TLibXML::GetItemInt64Case(const QString &it) const {
    return ToNumber<qint64>(GetItemCase(it));
}

QString TLibXML::GetNodeData(int node) const {
    if (node < 1 || node > Nodes || node > NodeLocsStart.size() || node > NodeLocsEnd.size())
        return {};
    const qint64 first = NodeLocsStart.at(node - 1);
    const qint64 last = std::min<qint64>(NodeLocsEnd.at(node - 1), qint64(Data.size()) - 1);
    QString out;
    for (qint64 i = first; i <= last; ++i) {
        out += Data.at(i);
        out += QLatin1String("\r\n");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

void TLibXML::WNew() {
    Data.clear();
}

namespace {

QString WithComment(const QString &line, const QString &comment) {
    return comment.isEmpty() ? line : line + QStringLiteral(" // ") + comment;
}

} // namespace

void TLibXML::WOpenNode(const QString &node, const QString &comment) {
    Data.append(WithComment(QLatin1Char('<') + node + QLatin1Char('>'), comment));
}

void TLibXML::WOpenSubNode(const QString &node, const QString &comment) {
    Data.append(WithComment(QStringLiteral("  <") + node + QLatin1Char('>'), comment));
}

void TLibXML::WAddChild(const QString &child, const QString &xmldata, const QString &comment,
                        bool IncludeCData) {
    const QString value = IncludeCData ? kCDataOpen + xmldata + kCDataClose : xmldata;
    Data.append(WithComment(QStringLiteral("    <") + child + QLatin1Char('>') + value +
                                QStringLiteral("</") + child + QLatin1Char('>'),
                            comment));
}

void TLibXML::WAddChildBool(const QString &child, bool xmldata, const QString &comment, bool IncludeCData) {
    WAddChild(child, xmldata ? QStringLiteral("1") : QStringLiteral("0"), comment, IncludeCData);
}

void TLibXML::WAddComment(const QString &comment) {
    Data.append(QStringLiteral("// ") + comment);
}

void TLibXML::WCloseSubNode(const QString &node) {
    Data.append(QStringLiteral("  </") + node + QLatin1Char('>'));
}

void TLibXML::WCloseNode(const QString &node) {
    Data.append(QStringLiteral("</") + node + QLatin1Char('>'));
}

QByteArray TLibXML::WBytes(std::optional<TextEncoding> Encoding) const {
    const TextEncoding enc = Encoding.value_or(fEncoding);
    qsizetype length = 0;
    for (const QString &line : Data)
        length += line.size() + 2;
    QString text;
    text.reserve(length);
    for (const QString &line : Data) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return textenc::Bom(enc) + textenc::Encode(text, enc);
}

void TLibXML::WSave(const QString &fl, std::optional<TextEncoding> Encoding) const {
    WriteFileAtomically(fl, WBytes(Encoding));
}

// ---------------------------------------------------------------------------------------------------------

QString GetXMLItem(const QString &text, const QString &item, const QString &node, XML2Modes mode) {
    TLibXML xml;
    xml.AssignTS(textenc::SplitLines(text));
    xml.SetMainNode(node, mode, false, true, true);
    if (xml.Nodes != 1)
        return {};
    xml.LoadNode(1);
    return xml.GetItem(item);
}
