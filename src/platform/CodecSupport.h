#pragma once

// Helpers the picture codecs share; not part of the codec interface.

#include "ImageCodecs.h"

#include <cstdint>
#include <string>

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

// Lays a colour component with straight alpha onto kFlattenBackground, rounded to nearest.
inline uint8_t flatten(unsigned component, unsigned alpha) {
    return uint8_t((component * alpha + kFlattenBackground * (255 - alpha) + 127) / 255);
}

} // namespace codec
