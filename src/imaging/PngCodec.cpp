// PNG reading and writing of our own on libdeflate; libpng reads the rarer forms.
//
// Reading: PngDecoder reads the form nearly every photo and screenshot takes (8-bit samples, not interlaced,
// any colour type): all IDAT data inflated by libdeflate in one call, rows unfiltered with SSE2. libpng spent
// most of its time on a photo in zlib's inflate. Measured on a 4000x3000 photo on the 2-core test machine
// (bench/compare-imaging): 117 ms against libpng's 204 ms for a file of our writer, 122 against 177 ms for
// one of libpng's; libspng 0.7.3, tried too, took about what libpng takes (it inflates with zlib as well).
// The whole preparation "4000x3000 PNG to 800 wide PNG" as a process, in one hyperfine run: 232 ms, against
// 330 ms with libpng reading and 532 ms for `vips resize`. Interlaced files and 1-, 2-, 4- and 16-bit samples
// go to libpng, after PngDecoder has checked their chunks; tests compare both paths with plain libpng over
// every form.
//
// Writing: a filter chosen for each row (see below), the rows deflated at libdeflate level 6 in one call. On
// the 1920x1080 desktop screenshot of bench_codecs (windows of text, gradients, a photo, a panel) that is
// 0.39 of the time of libpng at its defaults, for 0.96 of its size. On the earlier screenshot without the
// photo, the writer before (filter "Up" on every row) gave 1.04 of libpng's size, this one 0.78.

#include "imaging/CodecSupport.h"
#include "imaging/ImageCodecs.h"
#include "imaging/PngDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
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
    bool interlaced = false;
    // Pixel data longer than the picture is only a warning to libpng; PngDecoder refuses it, and so does
    // the whole-file check.
    bool strictPixelData = false;

    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

void onPngError(png_structp png, png_const_charp message) {
    auto *reader = static_cast<PngReader *>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

// Holds no C++ object: png_error() jumps out of it.
void onPngWarning(png_structp png, png_const_charp message) {
    const auto *reader = static_cast<const PngReader *>(png_get_error_ptr(png));
    const bool pixelData = std::strstr(message, "Too much image data") ||
                           std::strstr(message, "Extra compressed data") ||
                           std::strstr(message, "Extra compression data");
    if (reader->strictPixelData && pixelData)
        png_error(png, message);
}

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
    reader.interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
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

void flattenRow(const png_byte *src, png_uint_32 width, uint8_t *dst) {
    for (png_uint_32 x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = codec::flatten(src[0], src[3]);
        dst[1] = codec::flatten(src[1], src[3]);
        dst[2] = codec::flatten(src[2], src[3]);
    }
}

void flattenRows(const std::vector<png_byte> &bgra, Bitmap &bitmap) {
    const size_t stride = size_t(bitmap.width()) * 4;
    for (int y = 0; y < bitmap.height(); ++y)
        flattenRow(bgra.data() + size_t(y) * stride, png_uint_32(bitmap.width()), bitmap.row(y));
}

// The rows of a picture that is not interlaced, one at a time through `row`, laid onto white straight into
// `pixels`: 16-bit samples reach 8 bits in the row, and no copy of the picture with alpha is ever held.
bool readFlattenedRows(PngReader &reader, png_bytep row, uint8_t *pixels, size_t stride) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    for (png_uint_32 y = 0; y < reader.height; ++y) {
        png_read_row(reader.png, row, nullptr);
        flattenRow(row, reader.width, pixels + size_t(y) * stride);
    }
    return true;
}

// An interlaced picture's rows are completed pass by pass, so one with alpha is read whole before it is
// laid onto white.
bool needsWholeAlphaBuffer(const PngReader &reader) {
    return reader.channels == 4 && reader.interlaced;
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
    if (!needsWholeAlphaBuffer(reader)) {
        std::vector<png_byte> row(size_t(bitmap.width()) * 4);
        if (!readFlattenedRows(reader, row.data(), bitmap.bits(), size_t(bitmap.stride())))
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

// Each row gets one of the five PNG filters. libpng's default choice, the least sum of absolute values,
// misses what deflate does best on screenshots: copying long stretches of flat or slowly changing rows, where
// "None" repeats the row above byte for byte while a difference filter leaves ones scattered along gradients.
// So the difference filter with the least sum of absolute values (good on photos) is weighed against "None"
// by the bytes deflate would have to spell out: those that repeat neither the byte one pixel to their left
// nor the byte above them as stored, each costing kUnrepeated plus its distance from zero up to
// kLargestDifference (a byte of "None" counts as the largest difference). On the screenshot of bench_codecs
// the file size moves by less than 0.5% for kLargestDifference from 12 to 20; below 10 "None" takes the rows
// through the photo and the file grows by 10% and more. Deflate level 7 would save another 1% for a fifth
// more time.
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr int kFilterCount = 5;
constexpr uint8_t kUnrepeated = 32;
constexpr uint8_t kLargestDifference = 16;
constexpr int kDeflateLevel = 6;

__m128i loadBytes(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

void storeBytes(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Paeth's prediction for 8 bytes widened to 16 bits: of a (left), b (above) and c (above left), the one
// nearest to a + b - c, in that order on ties.
__m128i paethPredictor16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i toA = _mm_sub_epi16(b, c), toB = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(toA), pb = absolute(toB), pc = absolute(_mm_add_epi16(toA, toB));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i isA = _mm_cmpeq_epi16(least, pa), isB = _mm_cmpeq_epi16(least, pb);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
    return _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, bOrC));
}

// The four difference filters of one row at once; `above` is the previous row (zeros for the first). The
// order of the channels does not matter to them, so they run on the bitmap's BGR bytes.
void filterRow(const uint8_t *row, const uint8_t *above, size_t length, uint8_t *const out[kFilterCount]) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    size_t i = 0;
    for (; i < std::min<size_t>(3, length); ++i) { // no pixel to the left
        out[kSub][i] = row[i];
        out[kUp][i] = uint8_t(row[i] - above[i]);
        out[kAverage][i] = uint8_t(row[i] - (above[i] >> 1));
        out[kPaeth][i] = uint8_t(row[i] - above[i]);
    }
    for (; i + 16 <= length; i += 16) {
        const __m128i x = loadBytes(row + i), a = loadBytes(row + i - 3), b = loadBytes(above + i),
                      c = loadBytes(above + i - 3);
        storeBytes(out[kSub] + i, _mm_sub_epi8(x, a));
        storeBytes(out[kUp] + i, _mm_sub_epi8(x, b));
        // (a + b) >> 1 without overflow: the rounded-up average less the carry of an odd sum
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        storeBytes(out[kAverage] + i, _mm_sub_epi8(x, mean));
        const __m128i low = paethPredictor16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                             _mm_unpacklo_epi8(c, zero));
        const __m128i high = paethPredictor16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                              _mm_unpackhi_epi8(c, zero));
        storeBytes(out[kPaeth] + i, _mm_sub_epi8(x, _mm_packus_epi16(low, high)));
    }
    for (; i < length; ++i) {
        const int a = row[i - 3], b = above[i], c = above[i - 3];
        out[kSub][i] = uint8_t(row[i] - a);
        out[kUp][i] = uint8_t(row[i] - b);
        out[kAverage][i] = uint8_t(row[i] - ((a + b) >> 1));
        out[kPaeth][i] = uint8_t(row[i] - paethPredictor(a, b, c));
    }
}

struct RowCost {
    uint64_t absoluteSum = 0; // libpng's measure
    uint64_t unrepeated = 0;  // the estimate above
};

// Both measures of one filtered row; `stored` is the row stored before it (nullptr for the first).
RowCost rowCost(const uint8_t *bytes, const uint8_t *stored, size_t length, bool differences) {
    const __m128i zero = _mm_setzero_si128(), base = _mm_set1_epi8(char(kUnrepeated)),
                  cap = _mm_set1_epi8(char(kLargestDifference));
    __m128i absoluteSums = zero, unrepeatedSums = zero;
    const auto distance = [&](__m128i x) { return _mm_min_epu8(x, _mm_sub_epi8(zero, x)); };
    size_t i = 3;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = loadBytes(bytes + i);
        __m128i repeated = _mm_cmpeq_epi8(x, loadBytes(bytes + i - 3));
        if (stored)
            repeated = _mm_or_si128(repeated, _mm_cmpeq_epi8(x, loadBytes(stored + i)));
        const __m128i size = distance(x);
        absoluteSums = _mm_add_epi64(absoluteSums, _mm_sad_epu8(size, zero));
        const __m128i weight = _mm_add_epi8(base, differences ? _mm_min_epu8(size, cap) : cap);
        unrepeatedSums =
            _mm_add_epi64(unrepeatedSums, _mm_sad_epu8(_mm_andnot_si128(repeated, weight), zero));
    }
    const auto total = [](__m128i sums) {
        return uint64_t(_mm_cvtsi128_si64(sums)) +
               uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    RowCost cost{total(absoluteSums), total(unrepeatedSums)};
    const auto addByte = [&](size_t j) {
        const unsigned size = std::min<unsigned>(bytes[j], uint8_t(-bytes[j]));
        cost.absoluteSum += size;
        if ((j < 3 || bytes[j] != bytes[j - 3]) && !(stored && bytes[j] == stored[j]))
            cost.unrepeated += kUnrepeated + (differences ? std::min<unsigned>(size, kLargestDifference)
                                                          : kLargestDifference);
    };
    for (size_t j = 0; j < std::min<size_t>(3, length); ++j)
        addByte(j);
    for (; i < length; ++i)
        addByte(i);
    return cost;
}

// The rows as PNG stores them: a filter type byte, then the filtered RGB bytes.
// Every byte is written, so the buffer is not cleared first; it comes from the heap, where the memory of
// the previous picture is at hand again (a fresh mapping costs a page fault a page).
std::unique_ptr<uint8_t[]> filteredScanlines(const Bitmap &bitmap) {
    const size_t length = size_t(bitmap.stride());
    std::unique_ptr<uint8_t[]> out(new uint8_t[(length + 1) * size_t(bitmap.height())]);
    // The difference filters' rows for this line and the line before, whose chosen row is compared with.
    std::vector<uint8_t> scratch(length * 2 * kFilterCount);
    uint8_t *current[kFilterCount], *previous[kFilterCount];
    for (int f = 0; f < kFilterCount; ++f) {
        current[f] = scratch.data() + length * size_t(f);
        previous[f] = scratch.data() + length * size_t(kFilterCount + f);
    }
    const std::vector<uint8_t> zeros(length, 0);
    const uint8_t *stored = nullptr; // the previous line as stored, in BGR order
    for (int y = 0; y < bitmap.height(); ++y) {
        const uint8_t *row = bitmap.row(y);
        filterRow(row, y > 0 ? bitmap.row(y - 1) : zeros.data(), length, current);
        int best = kSub;
        RowCost bestCost = rowCost(current[kSub], stored, length, true);
        for (int f = kUp; f < kFilterCount; ++f) {
            const RowCost cost = rowCost(current[f], stored, length, true);
            if (cost.absoluteSum < bestCost.absoluteSum)
                best = f, bestCost = cost;
        }
        const bool none = rowCost(row, stored, length, false).unrepeated <= bestCost.unrepeated;
        const uint8_t *chosen = none ? row : current[best];
        uint8_t *line = out.get() + size_t(y) * (length + 1);
        line[0] = uint8_t(none ? kNone : best);
        codec::swapRedBlue(chosen, size_t(bitmap.width()), line + 1);
        stored = chosen;
        std::swap(current, previous); // `stored` stays untouched through the next line
    }
    return out;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

QByteArray deflate(const uint8_t *data, size_t length) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kDeflateLevel));
    if (!compressor)
        throw CodecError("Not enough memory to save the picture as PNG.");
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), length);
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const size_t size = libdeflate_zlib_compress(compressor.get(), data, length, out.data(), bound);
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

// Makes libpng ready to read the file and reads its header; throws what it reports.
void openWithLibpng(PngReader &reader, QByteArrayView bytes) {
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
}

// Every row of every pass through one row's memory, then the chunks up to the end.
bool readEveryRow(PngReader &reader, png_bytep row) {
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    const int passes = reader.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < reader.height; ++y)
            png_read_row(reader.png, row, nullptr);
    }
    png_read_end(reader.png, nullptr);
    return true;
}

// libpng reads the forms PngDecoder leaves aside.
Bitmap decodeWithLibpng(QByteArrayView bytes) {
    PngReader reader;
    openWithLibpng(reader, bytes);
    const int64_t pixels = int64_t(reader.width) * int64_t(reader.height);
    codec::checkDecodeMemory(pixels * 3 + (needsWholeAlphaBuffer(reader) ? pixels * 4 : 0), "PNG");
    // Every pixel is written below, or the picture is not returned.
    Bitmap bitmap = Bitmap::uninitialized(int(reader.width), int(reader.height));
    readInto(reader, bitmap);
    return bitmap;
}

} // namespace

Bitmap decodePng(QByteArrayView bytes) {
    PngDecoder decoder(bytes);
    decoder.readChunks();
    return decoder.handles() ? decoder.decode() : decodeWithLibpng(bytes);
}

void checkPng(QByteArrayView bytes) {
    PngDecoder decoder(bytes);
    decoder.readChunks();
    PngReader reader;
    reader.strictPixelData = true;
    openWithLibpng(reader, bytes);
    std::vector<png_byte> row(png_get_rowbytes(reader.png, reader.info));
    if (!readEveryRow(reader, row.data()))
        throwReadError(reader);
}

QByteArray encodePng(const Bitmap &bitmap) {
    if (bitmap.isEmpty())
        throw CodecError("An empty picture cannot be saved as PNG.");
    const QByteArray compressed =
        deflate(filteredScanlines(bitmap).get(), size_t(bitmap.stride() + 1) * size_t(bitmap.height()));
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
