/*
 * Converts between bytes and text in UTF-8, UTF-16 LE or BE, or the system's 8-bit encoding.
 * detect chooses an encoding by its leading byte-order mark. decode drops a mark that matches the
 * given encoding and decodes the rest. encode writes text without a mark, and splitLines breaks
 * text at any line ending.
 */
#include "TextEncoding.h"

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
    // Local8Bit uses the platform's locale encoding.
    return QStringConverter::System;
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
    // Without a known mark, the bytes count as local 8-bit and no mark length is reported.
    return TextEncoding::Local8Bit;
}

QString decode(const QByteArray &bytes, TextEncoding enc) {
    const QByteArray bom = byteOrderMark(enc);
    // The mark is skipped only when it belongs to enc; Local8Bit has an empty mark, so its bytes
    // are decoded whole.
    const QByteArrayView body = !bom.isEmpty() && bytes.startsWith(bom)
                                    ? QByteArrayView(bytes).sliced(bom.size())
                                    : QByteArrayView(bytes);
    // Stateless keeps no state between calls, so each call decodes its bytes on their own.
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
        // "\r\n" counts as one break, and a lone "\r" or "\n" is one break too.
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A final break adds no empty last line: "a\n" gives ["a"], "a\n\nb" gives ["a", "", "b"], and
    // empty text gives no lines.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace textenc
