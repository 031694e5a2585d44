/*
 * Builds a zero-filled picture of three bytes per pixel, or none.
 */
#include "Bitmap.h"

Bitmap::Bitmap(int width, int height) {
    if (width < 1 || height < 1)
        return;
    m_width = width;
    m_height = height;
    m_pixels.assign(size_t(width) * size_t(height) * 3, 0);
}
