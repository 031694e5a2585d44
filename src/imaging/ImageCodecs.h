// Declares the BMP, PNG and JPEG decoders and encoders and the error they throw.
#pragma once

#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <stdexcept>

// A picture that cannot be decoded or encoded. what() is a text for the user.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Transparent pixels are laid onto this colour (white) when a picture with alpha becomes a Bitmap.
constexpr uint8_t kFlattenBackground = 0xFF;

// Each decoder reads a complete file's bytes and throws CodecError on anything it cannot read; it never reads
// outside the bytes it was given, and refuses, naming the limit, a picture that would take more memory than
// the decoders allow (512 MiB).
Bitmap decodeBmp(QByteArrayView bytes);  // 24- and 32-bit, bottom-up and top-down
Bitmap decodePng(QByteArrayView bytes);  // any PNG colour type and depth
Bitmap decodeJpeg(QByteArrayView bytes); // baseline and progressive, grey or colour
// A JPEG decoded straight to a reduced size (a whole number of eighths of its own) that still covers what of
// the picture fits into the box, keeping its aspect ratio: a preview without decoding every pixel.
Bitmap decodeJpegToCover(QByteArrayView bytes, int boxWidth, int boxHeight);

// Read a whole file as the decoders do, a row at a time into one row's memory, and throw CodecError where
// they would; they keep no pixels, so a picture sent as it is can be checked for little memory and time. The
// PNG check reads every chunk up to the end (IEND), the JPEG check every scan up to the end marker.
void checkPng(QByteArrayView bytes);
void checkJpeg(QByteArrayView bytes);

// A queued picture's bytes by their lower-case extension with its dot: PNG for ".png", JPEG for any other.
Bitmap decodePngOrJpeg(QByteArrayView bytes, QStringView type);

QByteArray encodeBmp(const Bitmap &bitmap);               // 24-bit, bottom-up
qint64 bmpFileSize(const Bitmap &bitmap);                 // the size of encodeBmp's file
QByteArray encodePng(const Bitmap &bitmap);               // 8-bit RGB
QByteArray encodeJpeg(const Bitmap &bitmap, int quality); // quality 1 to 100
