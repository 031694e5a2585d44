// Holds a picture's pixels, three bytes each, in memory that large pictures take from huge pages.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// The pixels' memory. Value-less construction leaves the bytes as they are, so growing the vector does not
// clear memory that is written next anyway. Large blocks are mapped from the system and asked for huge pages:
// first touching the 36 MB of a 4000 x 3000 picture page by page cost about 200 ms on the test machine, with
// huge pages about 10 ms.
struct PixelAllocator {
    using value_type = uint8_t;
    template <typename U> struct rebind { using other = PixelAllocator; };
    uint8_t *allocate(size_t count);
    void deallocate(uint8_t *at, size_t count) noexcept;
    void construct(uint8_t *at) noexcept { ::new (static_cast<void *>(at)) uint8_t; }
    void construct(uint8_t *at, uint8_t value) noexcept { *at = value; }
    friend bool operator==(const PixelAllocator &, const PixelAllocator &) { return true; }
};

class Bitmap {
public:
    Bitmap() = default;
    // A black picture of that size; a width or height below 1 gives an empty picture.
    Bitmap(int width, int height);
    // A picture of that size whose pixels are left as the memory holds them, for a caller that writes every
    // one of them (the decoders).
    static Bitmap uninitialized(int width, int height);
    // A picture that takes over `pixels`, width * height * 3 bytes (a decoder that fills its own buffer).
    static Bitmap fromPixels(int width, int height, std::vector<uint8_t, PixelAllocator> &&pixels);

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
    std::vector<uint8_t, PixelAllocator> m_pixels;
};
