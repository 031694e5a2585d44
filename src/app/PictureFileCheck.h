// Checks a queued picture file's header and bytes before the queue reads it, and words why a file is refused.
#pragma once

#include <QByteArrayView>
#include <QString>

class QFile;
class QIODevice;

// Checks a picture file by its header before the upload queue reads it whole: its first bytes must be those
// of the format the queue decodes it as (".png" PNG, ".bmp" BMP, any other type JPEG), its pixel count may
// not pass codec::kMaxPixels, the decoders' own limit (134,217,728: 128 Mi, e.g. 16384 x 8192), and the file
// may not be far larger than such a picture can be. Returns why the file is refused, or an empty text: a
// picture of another kind is named as what it is. Reads the header only; leaves the position at 0.
QString pictureFileProblem(QIODevice &file, const QString &type);

// Reads the whole file's bytes as the decoder of its type would, keeping no pixels: a picture that goes up as
// it is, never decoded on its way, must still be whole. Returns why it is refused, or an empty text.
QString pictureDataProblem(QByteArrayView bytes, const QString &type);

// Why a queued file could not be opened, in the user's words: a folder or file that does not exist, a name
// that is not UTF-8, a symbolic link to nowhere or in a loop, something else than a file, or the system's
// reason.
QString fileOpenProblem(const QString &path, const QFile &file);
