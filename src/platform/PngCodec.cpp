// PNG reading with libpng; PNG writing with a small writer of our own on libdeflate, several times as fast as
// libpng on zlib for files of about the same size.

#include "CodecSupport.h"
#include "ImageCodecs.h"
#include "PngDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <png.h>
#include <vector>

namespace {

// ---- Reading ----
//
// libpng reports errors by longjmp. The functions that call setjmp (readHeader, readPixels) and the callbacks
// hold only plain data, so the jump never skips a C++ destructor; every C++ object lives in their callers.

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const png_byte *data = nullptr;
    size_t size = 0;
    size_t position = 0;
    char message[200] = {};
    // Filled by readHeader: the decoded picture's layout after our transformations.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;

    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

void onPngError(png_structp png, png_const_charp message) {
    auto *reader = static_cast<PngReader *>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, size_t count) {
    auto *reader = static_cast<PngReader *>(png_get_io_ptr(png));
    if (count > reader->size - reader->position)
        png_error(png, "the file is cut short");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

// Everything becomes 8-bit BGR, with an alpha byte after it when the file has any transparency.
void requestBgr8(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (png_get_bit_depth(png, info) == 16)
        png_set_scale_16(png); // rounds to nearest, where strip_16 would truncate
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
}

bool readHeader(PngReader &reader) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_set_read_fn(reader.png, &reader, readFromMemory);
    png_read_info(reader.png, reader.info);
    requestBgr8(reader.png, reader.info);
    png_read_update_info(reader.png, reader.info);
    reader.width = png_get_image_width(reader.png, reader.info);
    reader.height = png_get_image_height(reader.png, reader.info);
    reader.channels = png_get_channels(reader.png, reader.info);
    return true;
}

bool readPixels(PngReader &reader, png_bytepp rows) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    return true;
}

[[noreturn]] void throwReadError(const PngReader &reader) {
    throw CodecError(std::string("The PNG picture cannot be read: ") + reader.message + ".");
}

void flattenRows(const std::vector<png_byte> &bgra, Bitmap &bitmap) {
    const png_byte *src = bgra.data();
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t *dst = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x, src += 4, dst += 3) {
            dst[0] = codec::flatten(src[0], src[3]);
            dst[1] = codec::flatten(src[1], src[3]);
            dst[2] = codec::flatten(src[2], src[3]);
        }
    }
}

void readInto(PngReader &reader, Bitmap &bitmap) {
    std::vector<png_bytep> rows(size_t(bitmap.height()));
    if (reader.channels == 3) {
        for (int y = 0; y < bitmap.height(); ++y)
            rows[size_t(y)] = bitmap.row(y);
        if (!readPixels(reader, rows.data()))
            throwReadError(reader);
        return;
    }
    const size_t stride = size_t(bitmap.width()) * 4;
    std::vector<png_byte> bgra(stride * size_t(bitmap.height()));
    for (int y = 0; y < bitmap.height(); ++y)
        rows[size_t(y)] = bgra.data() + size_t(y) * stride;
    if (!readPixels(reader, rows.data()))
        throwReadError(reader);
    flattenRows(bgra, bitmap);
}

// ---- Writing ----

constexpr png_byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr qsizetype kMaxChunkData = 0x7FFFFFFF;

// Each row is stored as its difference from the row above (the PNG filter "Up"). Measured with bench_codecs
// on a desktop screenshot, libdeflate level 6 after "Up" is 3.3 times as fast as libpng at its default level
// (which tries every filter on every row) at 1.04 times its size; "Paeth" compressed no better, and choosing
// a filter for each row cost twice the time for 3% less.
constexpr uint8_t kFilterUp = 2;
constexpr int kDeflateLevel = 6;

void filterUp(const uint8_t *row, const uint8_t *above, size_t length, uint8_t *out) {
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(row[i] - above[i]);
}

void bgrToRgb(const uint8_t *bgr, size_t pixels, uint8_t *rgb) {
    for (size_t x = 0; x < pixels; ++x, bgr += 3, rgb += 3) {
        rgb[0] = bgr[2];
        rgb[1] = bgr[1];
        rgb[2] = bgr[0];
    }
}

std::vector<uint8_t> filteredScanlines(const Bitmap &bitmap) {
    const size_t length = size_t(bitmap.stride());
    std::vector<uint8_t> out((length + 1) * size_t(bitmap.height()));
    std::vector<uint8_t> row(length), above(length, 0);
    for (int y = 0; y < bitmap.height(); ++y) {
        bgrToRgb(bitmap.row(y), size_t(bitmap.width()), row.data());
        uint8_t *line = out.data() + size_t(y) * (length + 1);
        line[0] = kFilterUp;
        filterUp(row.data(), above.data(), length, line + 1);
        row.swap(above);
    }
    return out;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

QByteArray deflate(const std::vector<uint8_t> &data) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor)
        throw CodecError("Not enough memory to save the picture as PNG.");
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const size_t size =
        libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), bound);
    if (size == 0)
        throw CodecError("The picture could not be compressed as PNG.");
    out.truncate(qsizetype(size));
    return out;
}

void appendU32(QByteArray &out, uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, QByteArrayView data) {
    appendU32(out, uint32_t(data.size()));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    const auto *crcStart = reinterpret_cast<const uint8_t *>(out.constData() + typeAt);
    appendU32(out, libdeflate_crc32(0, crcStart, size_t(out.size() - typeAt)));
}

QByteArray headerChunkData(const Bitmap &bitmap) {
    QByteArray ihdr;
    appendU32(ihdr, uint32_t(bitmap.width()));
    appendU32(ihdr, uint32_t(bitmap.height()));
    const char rest[5] = {8, 2, 0, 0, 0}; // 8 bits, RGB, deflate, adaptive filters, not interlaced
    ihdr.append(rest, 5);
    return ihdr;
}

// libpng reads the forms PngDecoder leaves aside.
Bitmap decodeWithLibpng(QByteArrayView bytes) {
    PngReader reader;
    reader.data = reinterpret_cast<png_const_bytep>(bytes.data());
    reader.size = size_t(bytes.size());
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngError, onPngWarning);
    if (reader.png)
        reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        throw CodecError("Not enough memory to read the PNG picture.");
    if (!readHeader(reader))
        throwReadError(reader);
    codec::checkDimensions(reader.width, reader.height, "PNG");
    // Every pixel is written below, or the picture is not returned.
    Bitmap bitmap = Bitmap::uninitialized(int(reader.width), int(reader.height));
    readInto(reader, bitmap);
    return bitmap;
}

} // namespace

Bitmap decodePng(QByteArrayView bytes) {
    PngDecoder decoder(bytes);
    return decoder.handles() ? decoder.decode() : decodeWithLibpng(bytes);
}

QByteArray encodePng(const Bitmap &bitmap) {
    if (bitmap.isEmpty())
        throw CodecError("An empty picture cannot be saved as PNG.");
    const QByteArray compressed = deflate(filteredScanlines(bitmap));
    QByteArray file;
    file.reserve(compressed.size() + 64);
    file.append(reinterpret_cast<const char *>(kSignature), sizeof kSignature);
    appendChunk(file, "IHDR", headerChunkData(bitmap));
    for (qsizetype at = 0; at < compressed.size(); at += kMaxChunkData)
        appendChunk(file, "IDAT",
                    QByteArrayView(compressed).sliced(at, std::min(kMaxChunkData, compressed.size() - at)));
    appendChunk(file, "IEND", {});
    return file;
}
