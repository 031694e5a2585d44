#pragma once

#include "Bitmap.h"

#include <QImage>

// A Qt picture as a 24-bit Bitmap (alpha is dropped, not laid onto a background) and back.
Bitmap BitmapFromImage(const QImage &image);
QImage ImageFromBitmap(const Bitmap &bitmap);
