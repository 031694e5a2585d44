#include "Bitmap.h"

Bitmap::Bitmap(int width, int height) {
    if (width < 1 || height < 1)
        return;
    fWidth = width;
    fHeight = height;
    fPixels.assign(size_t(width) * size_t(height) * 3, 0);
}
