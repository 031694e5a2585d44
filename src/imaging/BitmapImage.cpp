/*
 * Converts between QImage and Bitmap through Format_BGR888, whose byte order matches Bitmap's,
 * copying row by row because QImage pads each scan line to four bytes while Bitmap rows are
 * packed.
 */
#include "imaging/BitmapImage.h"

#include <cstring>

Bitmap bitmapFromImage(const QImage &image) {
    if (image.isNull())
        return {};
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    Bitmap bitmap(bgr.width(), bgr.height());
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(bitmap.row(y), bgr.constScanLine(y), size_t(bitmap.stride()));
    return bitmap;
}

QImage imageFromBitmap(const Bitmap &bitmap) {
    if (bitmap.isEmpty())
        return {};
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.row(y), size_t(bitmap.stride()));
    return image;
}
