#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

// A picture of 24-bit pixels: rows of blue, green, red bytes, top row first, packed without padding.
class Bitmap {
public:
    Bitmap() = default;
    // A black picture of that size; a width or height below 1 gives an empty picture.
    Bitmap(int width, int height);

    int Width() const { return fWidth; }
    int Height() const { return fHeight; }
    bool IsEmpty() const { return fWidth < 1 || fHeight < 1; }
    qsizetype Stride() const { return qsizetype(fWidth) * 3; }

    uint8_t *Row(int y) { return fPixels.data() + qsizetype(y) * Stride(); }
    const uint8_t *Row(int y) const { return fPixels.data() + qsizetype(y) * Stride(); }
    uint8_t *Bits() { return fPixels.data(); }
    const uint8_t *Bits() const { return fPixels.data(); }

    bool operator==(const Bitmap &) const = default;

private:
    int fWidth = 0;
    int fHeight = 0;
    std::vector<uint8_t> fPixels;
};
