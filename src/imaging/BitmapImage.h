// Converts between Qt's pictures and Bitmap.
#pragma once

#include "imaging/Bitmap.h"

#include <QImage>

// A Qt picture as a 24-bit Bitmap (alpha is dropped, not laid onto a background) and back.
Bitmap bitmapFromImage(const QImage &image);
QImage imageFromBitmap(const Bitmap &bitmap);
