// Shares the size limits and pixel helpers of the picture codecs among them.
#pragma once

// Helpers the picture codecs share; not part of the codec interface.

#include "imaging/ImageCodecs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tmmintrin.h>

namespace codec {

// The largest picture a decoder accepts (a 100-megapixel photo fits); larger claims are treated as damage,
// so that a few bytes of header can never make us allocate gigabytes.
constexpr int64_t kMaxPixels = int64_t(1) << 27;

// Throws when a decoded picture would be empty or larger than kMaxPixels.
inline void checkDimensions(int64_t width, int64_t height, const char *format) {
    if (width < 1 || height < 1)
        throw CodecError(std::string("The ") + format + " picture has no pixels.");
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels)
        throw CodecError(std::string("The ") + format + " picture is too large to open.");
}

// The most memory one decode may hold at once for a picture: its pixels and the decoder's buffers the size of
// the picture. A picture that needs more is refused before that memory is taken; 512 MiB holds a 128 Mi-pixel
// picture of three bytes a pixel with room for working rows. The JPEG writer keeps within it as well.
constexpr int64_t kMaxDecodeBytes = int64_t(512) << 20;

// Throws, naming the limit, when a decode would hold more than kMaxDecodeBytes.
inline void checkDecodeMemory(int64_t bytes, const char *format) {
    if (bytes <= kMaxDecodeBytes)
        return;
    constexpr int64_t kMiB = int64_t(1) << 20;
    throw CodecError(std::string("The ") + format + " picture would take " +
                     std::to_string((bytes + kMiB - 1) / kMiB) +
                     " MiB of memory to open; pictures may take " + std::to_string(kMaxDecodeBytes / kMiB) +
                     " MiB at most.");
}

// Lays a colour component with straight alpha onto kFlattenBackground, rounded to nearest.
inline uint8_t flatten(unsigned component, unsigned alpha) {
    return uint8_t((component * alpha + kFlattenBackground * (255 - alpha) + 127) / 255);
}

// Copies `pixels` 3-byte pixels with their first and third bytes swapped (RGB to BGR and back); the two
// ranges must not overlap. SSSE3 swaps five pixels a step, about four times as fast as byte by byte.
__attribute__((target("ssse3"))) inline void swapRedBlueSsse3(const uint8_t *src, size_t pixels,
                                                              uint8_t *dst) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t x = 0;
    // 16 bytes read and written, 15 kept: the 16th is the next step's first byte, written again there.
    for (; x + 6 <= pixels; x += 5) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 3 * x), _mm_shuffle_epi8(bytes, order));
    }
    for (; x < pixels; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
    }
}

inline void swapRedBlue(const uint8_t *src, size_t pixels, uint8_t *dst) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return swapRedBlueSsse3(src, pixels, dst);
    for (size_t x = 0; x < pixels; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

} // namespace codec
