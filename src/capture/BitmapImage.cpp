#include "BitmapImage.h"

#include <cstring>

Bitmap BitmapFromImage(const QImage &image) {
    if (image.isNull())
        return {};
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    Bitmap bitmap(bgr.width(), bgr.height());
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(bitmap.Row(y), bgr.constScanLine(y), size_t(bitmap.Stride()));
    return bitmap;
}

QImage ImageFromBitmap(const Bitmap &bitmap) {
    if (bitmap.IsEmpty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.Row(y), size_t(bitmap.Stride()));
    return image;
}
