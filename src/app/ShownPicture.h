#pragma once

#include "Bitmap.h"

#include <QByteArray>
#include <QString>

// The whole picture behind the preview, for "copy image": its pixels when they were decoded anyway, else
// its file bytes, decoded only when the picture is asked for.
class ShownPicture {
public:
    ShownPicture() = default;
    static ShownPicture fromPixels(Bitmap pixels);
    // type: ".png" for PNG bytes, anything else for JPEG bytes
    static ShownPicture fromFile(QByteArray bytes, QString type);

    bool isEmpty() const { return m_pixels.isEmpty() && m_bytes.isEmpty(); }
    // Throws CodecError when the file bytes cannot be decoded.
    Bitmap pixels() const;

private:
    Bitmap m_pixels;
    QByteArray m_bytes;
    QString m_type;
};
