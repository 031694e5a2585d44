#include "LogFormat.h"

#include "TextEncoding.h"

#include <QStringDecoder>
#include <vector>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kRecordOpen = QStringLiteral("<LVItem>");
const QString kRecordClose = QStringLiteral("</LVItem>");

void AppendRecordText(QString &text, const TLogRecord &record) {
    text += kRecordOpen;
    text += kCrLf;
    const auto &columns = LogColumns();
    for (int c = 0; c < kLogColumnCount; ++c) {
        text += QLatin1String("  <");
        text += columns[c];
        text += QLatin1Char('>');
        text += record.Cell(c);
        text += QLatin1String("</");
        text += columns[c];
        text += QLatin1Char('>');
        text += kCrLf;
    }
    text += kRecordClose;
    text += kCrLf;
}

qsizetype RecordTextLength(const TLogRecord &record) {
    qsizetype length = 90; // markers, tags and line breaks
    for (int c = 0; c < kLogColumnCount; ++c)
        length += record.Cell(c).size();
    return length;
}

// ---------------------------------------------------------------------------------------------------------
// Reading

char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether line contains needle (lower-case ASCII starting with "<"), ignoring the line's ASCII case. For
// these needles this agrees with searching the lower-cased line.
bool ContainsNoCase(QStringView line, QStringView needle) {
    const qsizetype n = needle.size();
    for (qsizetype at = line.indexOf(u'<'); at >= 0 && at + n <= line.size();
         at = line.indexOf(u'<', at + 1)) {
        qsizetype k = 1;
        while (k < n && AsciiLower(line[at + k].unicode()) == needle[k].unicode())
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

QString RemoveAll(QStringView s, QStringView needle) {
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (qsizetype hit = s.indexOf(needle); hit >= 0; hit = s.indexOf(needle, from)) {
        out += s.sliced(from, hit - from);
        from = hit + needle.size();
    }
    out += s.sliced(from);
    return out;
}

struct FieldTags {
    QString open, close, needle;
};

const std::array<FieldTags, kLogColumnCount> &Tags() {
    static const std::array<FieldTags, kLogColumnCount> tags = [] {
        std::array<FieldTags, kLogColumnCount> t;
        for (int c = 0; c < kLogColumnCount; ++c) {
            const QString &name = LogColumns()[c];
            t[c] = {QLatin1Char('<') + name + QLatin1Char('>'),
                    QStringLiteral("</") + name + QLatin1Char('>'),
                    QLatin1Char('<') + name.toLower() + QLatin1Char('>')};
        }
        return t;
    }();
    return tags;
}

QString ValueOnLine(QStringView line, const FieldTags &tags) {
    static const QString cdataOpen = QStringLiteral("<![CDATA[");
    static const QString cdataClose = QStringLiteral("]]>");
    QString cleaned;
    if (line.contains(cdataOpen) || line.contains(cdataClose)) {
        cleaned = RemoveAll(RemoveAll(line, cdataOpen), cdataClose);
        line = cleaned;
    }
    const qsizetype openAt = line.indexOf(tags.open);
    if (openAt < 0)
        return {};
    const qsizetype valueAt = openAt + tags.open.size();
    const qsizetype closeAt = line.indexOf(tags.close, valueAt);
    if (closeAt < 0)
        return {};
    return line.sliced(valueAt, closeAt - valueAt).toString();
}

// The record between the marker lines first and last (exclusive).
TLogRecord ReadRecord(const std::vector<QStringView> &lines, size_t first, size_t last) {
    TLogRecord record;
    for (int c = 0; c < kLogColumnCount; ++c) {
        const FieldTags &tags = Tags()[c];
        for (size_t i = first + 1; i < last; ++i) {
            if (ContainsNoCase(lines[i], tags.needle)) {
                record.Cell(c) = ValueOnLine(lines[i], tags);
                break;
            }
        }
    }
    return record;
}

std::vector<QStringView> SplitLines(QStringView text) {
    std::vector<QStringView> lines;
    lines.reserve(text.size() / 16);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.push_back(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(text.sliced(start));
    return lines;
}

QStringConverter::Encoding QtEncoding(TextEncoding enc) {
    switch (enc) {
    case TextEncoding::Utf8:
        return QStringConverter::Utf8;
    case TextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    case TextEncoding::Local8Bit:
        break;
    }
    return QStringConverter::System;
}

} // namespace

QByteArray LogRecordBytes(const TLogRecord &record) {
    QString text;
    text.reserve(RecordTextLength(record));
    AppendRecordText(text, record);
    return textenc::Encode(text, TextEncoding::Local8Bit);
}

QByteArray LogBytes(const QList<TLogRecord> &records) {
    qsizetype length = 0;
    for (const TLogRecord &record : records)
        length += RecordTextLength(record);
    QString text;
    text.reserve(length);
    for (const TLogRecord &record : records)
        AppendRecordText(text, record);
    return textenc::Encode(text, TextEncoding::Local8Bit);
}

TLogContents ParseLog(const QByteArray &bytes) {
    TLogContents contents;
    int bomLength = 0;
    const TextEncoding enc = textenc::Detect(bytes, &bomLength);
    QStringDecoder decoder(QtEncoding(enc), QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(bomLength));
    contents.intact = !decoder.hasError();

    static const QString openNeedle = kRecordOpen.toLower();
    static const QString closeNeedle = kRecordClose.toLower();
    const std::vector<QStringView> lines = SplitLines(text);
    // Lines whose markers do not alternate open, close, open, ... are left out; a record then opens at the
    // first opening line after the last close.
    bool inRecord = false;
    size_t start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool opens = ContainsNoCase(lines[i], openNeedle);
        const bool closes = ContainsNoCase(lines[i], closeNeedle);
        if (opens && closes)
            contents.intact = false;
        if (opens) {
            if (inRecord)
                contents.intact = false;
            else
                start = i;
            inRecord = true;
        } else if (closes) {
            if (!inRecord) {
                contents.intact = false;
                continue;
            }
            contents.records.append(ReadRecord(lines, start, i));
            inRecord = false;
        }
    }
    if (inRecord)
        contents.intact = false;
    return contents;
}
