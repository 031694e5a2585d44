/*
 * Builds a ShownPicture either from decoded pixels or from file bytes with their type. pixels()
 * returns the shared pixels when it holds them, an empty Bitmap when there are no bytes, and
 * otherwise a fresh decode on every call.
 */
#include "app/ShownPicture.h"

#include "imaging/ImageCodecs.h"

ShownPicture ShownPicture::fromPixels(Bitmap pixels) {
    ShownPicture picture;
    picture.m_pixels = std::make_shared<const Bitmap>(std::move(pixels));
    return picture;
}

ShownPicture ShownPicture::fromFile(QByteArray bytes, QString type) {
    ShownPicture picture;
    picture.m_bytes = std::move(bytes);
    picture.m_type = std::move(type);
    return picture;
}

std::shared_ptr<const Bitmap> ShownPicture::pixels() const {
    if (m_pixels)
        return m_pixels;
    if (m_bytes.isEmpty())
        return std::make_shared<const Bitmap>();
    return std::make_shared<const Bitmap>(decodePngOrJpeg(m_bytes, m_type));
}
