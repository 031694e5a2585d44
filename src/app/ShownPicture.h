// Keeps the whole picture behind the preview for "copy image", decoding its file bytes only when asked.
#pragma once

#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The whole picture behind the preview, for "copy image": its pixels when they were decoded anyway, else
// its file bytes, decoded only when the picture is asked for. Copies share the pixels.
class ShownPicture {
public:
    ShownPicture() = default;
    static ShownPicture fromPixels(Bitmap pixels);
    // type: ".png" for PNG bytes, anything else for JPEG bytes
    static ShownPicture fromFile(QByteArray bytes, QString type);

    bool isEmpty() const { return !m_pixels && m_bytes.isEmpty(); }
    // Never null. Throws CodecError when the file bytes cannot be decoded.
    std::shared_ptr<const Bitmap> pixels() const;

private:
    std::shared_ptr<const Bitmap> m_pixels;
    QByteArray m_bytes;
    QString m_type;
};
