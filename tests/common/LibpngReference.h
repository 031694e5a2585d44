#pragma once

// PNG pixels as plain libpng reads them, the reference the PNG reader is compared with (tests and fuzzer).

#include "imaging/Bitmap.h"

#include <QByteArray>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace reference {

struct MemorySource {
    const QByteArray &file;
    qsizetype at = 0;
};

inline void readMemorySource(png_structp png, png_bytep out, size_t count) {
    auto *source = static_cast<MemorySource *>(png_get_io_ptr(png));
    if (qsizetype(count) > source->file.size() - source->at)
        png_error(png, "cut short");
    std::memcpy(out, source->file.constData() + source->at, count);
    source->at += qsizetype(count);
}

inline void ignoreWarning(png_structp, png_const_charp) {}

// The pixels plain libpng gives for a file with its own expansions to 8-bit BGR (16-bit samples rounded, tRNS
// as alpha), alpha then laid onto white: the reference for decodePng. Empty when libpng refuses the file.
inline Bitmap libpngPixels(const QByteArray &file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png_create_info_struct(png);
    MemorySource source{file};
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, readMemorySource);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png); // palette to RGB, grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
    const int channels = png_get_channels(png, info);
    pixels.resize(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y)
        rows.push_back(pixels.data() + size_t(y) * size_t(width) * size_t(channels));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const png_byte *p = rows[size_t(y)] + x * channels;
            const int alpha = channels == 4 ? p[3] : 255;
            for (int c = 0; c < 3; ++c)
                bitmap.row(y)[x * 3 + c] = uint8_t((p[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    return bitmap;
}

} // namespace reference
