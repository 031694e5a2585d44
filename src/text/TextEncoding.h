// Detects, decodes and encodes the encodings our text files are written in, keeping bytes that do not decode.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The encodings our text files are read and written in. Local8Bit is the system's 8-bit code page,
// which on a Linux system is the locale's encoding (UTF-8 on current systems); it writes no byte-order mark.
enum class TextEncoding { Local8Bit, Utf8, Utf16LE, Utf16BE };

namespace textenc {

// The byte-order mark of an encoding; empty for Local8Bit.
QByteArray byteOrderMark(TextEncoding enc);

// Detects a UTF-8 or UTF-16 byte-order mark at the start of bytes; returns Local8Bit and bomLength 0 when
// none.
TextEncoding detect(const QByteArray &bytes, int *bomLength);

// Decodes bytes in an encoding, skipping that encoding's byte-order mark when it leads the bytes.
QString decode(const QByteArray &bytes, TextEncoding enc);

// Encodes text without a byte-order mark.
QByteArray encode(const QString &text, TextEncoding enc);

// As decode and encode, for files written back as they were read: in the 8-bit encoding and UTF-8 a byte
// that is not part of a well-formed sequence becomes the lone surrogate U+DC80 + its value (which no
// well-formed text decodes to) instead of U+FFFD, and encoding writes such a character back as that byte.
QString decodeKeepingBytes(const QByteArray &bytes, TextEncoding enc);
QByteArray encodeKeepingBytes(const QString &text, TextEncoding enc);

// Splits text into lines at CR LF, LF or CR. A final line break does not start an empty last line.
QStringList splitLines(const QString &text);

} // namespace textenc
