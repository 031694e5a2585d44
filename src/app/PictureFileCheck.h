#pragma once

#include <QString>

class QIODevice;

// Checks a picture file by its header before the upload queue reads it whole: its first bytes must be those
// of the format the queue decodes it as (".png" PNG, ".bmp" BMP, any other type JPEG), its pixel count may
// not pass codec::kMaxPixels, the decoders' own limit (134,217,728: 128 Mi, e.g. 16384 x 8192), and the file
// may not be far larger than such a picture can be. Returns why the file is refused, or an empty text. Reads
// the header only; leaves the position at 0.
QString pictureFileProblem(QIODevice &file, const QString &type);
