#include "text/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace textenc {
namespace {

QStringConverter::Encoding qtEncoding(TextEncoding enc) {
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

constexpr char16_t kKeptByteBase = 0xDC00;

bool isKeptByte(char16_t c) {
    return c >= kKeptByteBase + 0x80 && c <= kKeptByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0 when none starts there.
qsizetype utf8SequenceLength(QByteArrayView bytes) {
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

QString utf8KeepingBytes(QByteArrayView bytes) {
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = utf8SequenceLength(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        text += QChar(char16_t(kKeptByteBase + uchar(bytes[at])));
        runStart = ++at;
    }
    text += QString::fromUtf8(bytes.sliced(runStart));
    return text;
}

QByteArray utf8KeepingBytes(const QString &text) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (!isKeptByte(c) || (at > 0 && text.at(at - 1).isHighSurrogate()))
            continue;
        bytes += QStringView(text).sliced(runStart, at - runStart).toUtf8();
        bytes += char(c - kKeptByteBase);
        runStart = at + 1;
    }
    if (runStart == 0)
        return text.toUtf8();
    return bytes + QStringView(text).sliced(runStart).toUtf8();
}

// The system's 8-bit encoding is UTF-8 under Qt 6 on Linux.
bool isUtf8(TextEncoding enc) {
    return qtEncoding(enc) == QStringConverter::Utf8 || qtEncoding(enc) == QStringConverter::System;
}

} // namespace

QByteArray byteOrderMark(TextEncoding enc) {
    switch (enc) {
    case TextEncoding::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case TextEncoding::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case TextEncoding::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    case TextEncoding::Local8Bit:
        break;
    }
    return {};
}

TextEncoding detect(const QByteArray &bytes, int *bomLength) {
    for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const QByteArray bom = byteOrderMark(enc);
        if (bytes.startsWith(bom)) {
            *bomLength = int(bom.size());
            return enc;
        }
    }
    *bomLength = 0;
    return TextEncoding::Local8Bit;
}

QString decode(const QByteArray &bytes, TextEncoding enc) {
    const QByteArray bom = byteOrderMark(enc);
    const QByteArrayView body = !bom.isEmpty() && bytes.startsWith(bom)
                                    ? QByteArrayView(bytes).sliced(bom.size())
                                    : QByteArrayView(bytes);
    QStringDecoder decoder(qtEncoding(enc), QStringConverter::Flag::Stateless);
    return decoder.decode(body);
}

QByteArray encode(const QString &text, TextEncoding enc) {
    QStringEncoder encoder(qtEncoding(enc), QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString decodeKeepingBytes(const QByteArray &bytes, TextEncoding enc) {
    if (!isUtf8(enc))
        return decode(bytes, enc);
    const QByteArray bom = byteOrderMark(enc);
    return utf8KeepingBytes(!bom.isEmpty() && bytes.startsWith(bom) ? QByteArrayView(bytes).sliced(bom.size())
                                                                    : QByteArrayView(bytes));
}

QByteArray encodeKeepingBytes(const QString &text, TextEncoding enc) {
    return isUtf8(enc) ? utf8KeepingBytes(text) : encode(text, enc);
}

} // namespace textenc
