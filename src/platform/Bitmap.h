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

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width < 1 || m_height < 1; }
    qsizetype stride() const { return qsizetype(m_width) * 3; }

    uint8_t *row(int y) { return m_pixels.data() + qsizetype(y) * stride(); }
    const uint8_t *row(int y) const { return m_pixels.data() + qsizetype(y) * stride(); }
    uint8_t *bits() { return m_pixels.data(); }
    const uint8_t *bits() const { return m_pixels.data(); }

    bool operator==(const Bitmap &) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_pixels;
};
