#include "history/LogFormat.h"

#include "text/TextEncoding.h"

#include <QStringDecoder>
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The system's 8-bit encoding is UTF-8 under Qt 6 on Linux, so the log is written and scanned as UTF-8 bytes:
// every marker and tag is ASCII, and no byte of a multi-byte UTF-8 sequence is.

constexpr QByteArrayView kCrLf = "\r\n";
constexpr QByteArrayView kRecordOpen = "<LVItem>\r\n";
constexpr QByteArrayView kRecordClose = "</LVItem>\r\n";

struct FieldTags {
    QByteArray open, close, needle; // "<Date>", "</Date>", "<date>"
};

const std::array<FieldTags, kLogColumnCount> &fieldTags() {
    static const std::array<FieldTags, kLogColumnCount> tags = [] {
        std::array<FieldTags, kLogColumnCount> t;
        for (int c = 0; c < kLogColumnCount; ++c) {
            const QByteArray name = logColumns()[c].toLatin1();
            t[c] = {'<' + name + '>', "</" + name + '>', '<' + name.toLower() + '>'};
        }
        return t;
    }();
    return tags;
}

void appendText(QByteArray &out, const QString &value) {
    const qsizetype n = value.size();
    const char16_t *chars = reinterpret_cast<const char16_t *>(value.constData());
    if (std::all_of(chars, chars + n, [](char16_t c) { return c < 0x80; })) {
        const qsizetype at = out.size();
        out.resize(at + n);
        std::copy(chars, chars + n, out.data() + at);
    } else {
        out += textenc::encode(value, TextEncoding::Local8Bit);
    }
}

qsizetype recordLength(const LogRecord &record) {
    qsizetype length = kRecordOpen.size() + kRecordClose.size();
    for (int c = 0; c < kLogColumnCount; ++c)
        length = length + 2 + fieldTags()[c].open.size() + fieldTags()[c].close.size() + kCrLf.size() +
                 record.cell(c).size();
    return length;
}

void appendRecord(QByteArray &out, const LogRecord &record) {
    out += kRecordOpen;
    for (int c = 0; c < kLogColumnCount; ++c) {
        out += "  ";
        out += fieldTags()[c].open;
        appendText(out, record.cell(c));
        out += fieldTags()[c].close;
        out += kCrLf;
    }
    out += kRecordClose;
}

// ---------------------------------------------------------------------------------------------------------
// Reading

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Whether line contains needle (lower-case ASCII starting with "<"), ignoring the line's ASCII case. For
// these needles this agrees with searching the lower-cased line.
bool containsNoCase(QByteArrayView line, QByteArrayView needle) {
    const qsizetype n = needle.size();
    for (qsizetype at = line.indexOf('<'); at >= 0 && at + n <= line.size(); at = line.indexOf('<', at + 1)) {
        qsizetype k = 1;
        while (k < n && asciiLower(line[at + k]) == needle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

QByteArray removeAll(QByteArrayView s, QByteArrayView needle) {
    QByteArray out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (qsizetype hit = s.indexOf(needle); hit >= 0; hit = s.indexOf(needle, from)) {
        out += s.sliced(from, hit - from);
        from = hit + needle.size();
    }
    out += s.sliced(from);
    return out;
}

QString valueOnLine(QByteArrayView line, const FieldTags &tags) {
    static constexpr QByteArrayView cdataOpen = "<![CDATA[";
    static constexpr QByteArrayView cdataClose = "]]>";
    QByteArray cleaned;
    if (line.contains(cdataOpen) || line.contains(cdataClose)) {
        cleaned = removeAll(removeAll(line, cdataOpen), cdataClose);
        line = cleaned;
    }
    const qsizetype openAt = line.indexOf(tags.open);
    if (openAt < 0)
        return {};
    const qsizetype valueAt = openAt + tags.open.size();
    const qsizetype closeAt = line.indexOf(tags.close, valueAt);
    if (closeAt < 0)
        return {};
    return QString::fromUtf8(line.sliced(valueAt, closeAt - valueAt));
}

// A record from the lines between its opening and closing lines.
LogRecord readRecord(const std::vector<QByteArrayView> &lines) {
    LogRecord record;
    for (int c = 0; c < kLogColumnCount; ++c) {
        const FieldTags &tags = fieldTags()[c];
        for (QByteArrayView line : lines) {
            if (containsNoCase(line, tags.needle)) {
                record.cell(c) = valueOnLine(line, tags);
                break;
            }
        }
    }
    return record;
}

// Calls f for each line; lines end at CR LF, LF or CR, and a final line break starts no empty line.
template <typename F> void forEachLine(QByteArrayView text, F f) {
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        f(QByteArrayView(p, stop - p));
        if (stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n')
            ++stop;
        p = stop + 1;
    }
}

// A UTF-16 text converted to UTF-8, and whether every byte could be decoded.
std::pair<QByteArray, bool> utf16AsUtf8(QByteArrayView body, TextEncoding enc) {
    QStringDecoder decoder(enc == TextEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                        : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    return {text.toUtf8(), !decoder.hasError()};
}

} // namespace

QByteArray logRecordBytes(const LogRecord &record) {
    QByteArray out;
    out.reserve(recordLength(record));
    appendRecord(out, record);
    return out;
}

QByteArray logBytes(const QList<LogRecord> &records) {
    qsizetype length = 0;
    for (const LogRecord &record : records)
        length += recordLength(record);
    QByteArray out;
    out.reserve(length);
    for (const LogRecord &record : records)
        appendRecord(out, record);
    return out;
}

LogContents parseLog(const QByteArray &bytes) {
    int bomLength = 0;
    const TextEncoding enc = textenc::detect(bytes, &bomLength);
    QByteArrayView text = QByteArrayView(bytes).sliced(bomLength);
    LogContents contents;
    QByteArray converted;
    if (enc == TextEncoding::Utf16LE || enc == TextEncoding::Utf16BE) {
        std::tie(converted, contents.intact) = utf16AsUtf8(text, enc);
        text = converted;
    } else {
        contents.intact = text.isValidUtf8();
    }
    contents.records.reserve(std::max(text.count('\n'), text.count('\r')) / 7 + 1);
    static constexpr QByteArrayView openNeedle = "<lvitem>";
    static constexpr QByteArrayView closeNeedle = "</lvitem>";
    // Markers that do not alternate open, close, open, ... are skipped: a record is what lies between a
    // closing line and the last opening line before it.
    bool inRecord = false;
    std::vector<QByteArrayView> recordLines;
    forEachLine(text, [&](QByteArrayView line) {
        const bool opens = containsNoCase(line, openNeedle);
        const bool closes = containsNoCase(line, closeNeedle);
        if (opens) {
            // A record still open lost its closing line: it is left out whole (the damaged file is kept
            // aside before it is replaced) rather than lending its lines to this one.
            contents.intact = contents.intact && !inRecord && !closes;
            recordLines.clear();
            inRecord = true;
        } else if (closes) {
            if (inRecord)
                contents.records.append(readRecord(recordLines));
            contents.intact = contents.intact && inRecord;
            inRecord = false;
        } else if (inRecord) {
            recordLines.push_back(line);
        }
    });
    contents.intact = contents.intact && !inRecord;
    return contents;
}
