/*
 * Builds Bitmaps of three bytes a pixel with rows packed, on memory that comes from the standard
 * allocator below 4 MiB and from an anonymous private mapping hinted toward huge pages from 4 MiB
 * up. A width or height below 1 always gives the empty default Bitmap.
 */
#include "imaging/Bitmap.h"

#include <memory>
#include <sys/mman.h>

namespace {

// A 1000 x 1000 picture's 3,000,000 bytes stay below this and come from the heap.
constexpr size_t kMappedBytes = size_t(4) << 20;

} // namespace

uint8_t *PixelAllocator::allocate(size_t count) {
    if (count < kMappedBytes)
        return std::allocator<uint8_t>().allocate(count);
    void *at = ::mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(at, count, MADV_HUGEPAGE); // only a hint: without huge pages the block works the same
    return static_cast<uint8_t *>(at);
}

// Must receive the count allocate got, so each block goes back to the allocator it came from.
void PixelAllocator::deallocate(uint8_t *at, size_t count) noexcept {
    if (count < kMappedBytes)
        std::allocator<uint8_t>().deallocate(at, count);
    else
        ::munmap(at, count);
}

Bitmap::Bitmap(int width, int height) {
    if (width < 1 || height < 1)
        return;
    m_width = width;
    m_height = height;
    // The size_t products keep width * height * 3 from overflowing int.
    m_pixels.assign(size_t(width) * size_t(height) * 3, 0);
}

Bitmap Bitmap::uninitialized(int width, int height) {
    Bitmap bitmap;
    if (width < 1 || height < 1)
        return bitmap;
    bitmap.m_width = width;
    bitmap.m_height = height;
    bitmap.m_pixels.resize(size_t(width) * size_t(height) * 3);
    return bitmap;
}

Bitmap Bitmap::fromPixels(int width, int height, std::vector<uint8_t, PixelAllocator> &&pixels) {
    Bitmap bitmap;
    // On a size mismatch pixels is never moved from, so the caller keeps its buffer.
    if (width < 1 || height < 1 || pixels.size() != size_t(width) * size_t(height) * 3)
        return bitmap;
    bitmap.m_width = width;
    bitmap.m_height = height;
    bitmap.m_pixels = std::move(pixels);
    return bitmap;
}
