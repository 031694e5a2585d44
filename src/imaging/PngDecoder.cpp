#include "imaging/PngDecoder.h"

#include "imaging/CodecSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <libdeflate.h>
#include <memory>
#include <string>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr size_t kDensestDeflate = 1032;

constexpr uint32_t chunkType(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t kIhdr = chunkType("IHDR");
constexpr uint32_t kPlte = chunkType("PLTE");
constexpr uint32_t kIdat = chunkType("IDAT");
constexpr uint32_t kIend = chunkType("IEND");
constexpr uint32_t kTrns = chunkType("tRNS");

enum ColorType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

uint32_t readU32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t readU16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

[[noreturn]] void fail(const char *reason) {
    throw CodecError(std::string("The PNG picture cannot be read: ") + reason + ".");
}

bool isLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isCritical(uint32_t type) {
    return (type & 0x20000000) == 0; // lower-case first letter: ancillary
}

int channelsOf(int colorType) {
    switch (colorType) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    default:
        return 4;
    }
}

bool validDepth(int colorType, int depth) {
    switch (colorType) {
    case kGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// ---- Unfiltering: `raw` holds a row's filtered bytes, `above` the previous row unfiltered (zeros for the
// first row), `out` receives the row unfiltered. Rows of 3- and 4-byte pixels, the usual photo and
// screenshot, go a pixel at a time through SSE2 registers; 1- and 2-byte pixels a byte at a time.

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void unfilterUp(const uint8_t *raw, const uint8_t *above, uint8_t *out, size_t length) {
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + i)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), sum);
    }
    for (; i < length; ++i)
        out[i] = uint8_t(raw[i] + above[i]);
}

uint8_t paethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <int Bpp>
void unfilterBytes(uint8_t filter, const uint8_t *raw, const uint8_t *above, uint8_t *out, size_t length) {
    const size_t first = std::min<size_t>(Bpp, length); // the bytes without a pixel to their left
    switch (filter) {
    case kSub:
        std::memcpy(out, raw, first);
        for (size_t i = Bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + out[i - Bpp]);
        break;
    case kAverage:
        for (size_t i = 0; i < first; ++i)
            out[i] = uint8_t(raw[i] + (above[i] >> 1));
        for (size_t i = Bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + ((out[i - Bpp] + above[i]) >> 1));
        break;
    case kPaeth:
        for (size_t i = 0; i < first; ++i)
            out[i] = uint8_t(raw[i] + above[i]);
        for (size_t i = Bpp; i < length; ++i)
            out[i] = uint8_t(raw[i] + paethPredictor(out[i - Bpp], above[i], above[i - Bpp]));
        break;
    }
}

// One pixel of 3 or 4 bytes in the low lanes of a register; never touches the bytes after it. The 3 bytes are
// put together in a general register: through memory the 4-byte read of a 3-byte write stalls.
template <int Bpp> __m128i loadPixel(const uint8_t *p) {
    uint32_t value;
    if constexpr (Bpp == 4) {
        std::memcpy(&value, p, 4);
    } else {
        uint16_t low;
        std::memcpy(&low, p, 2);
        value = uint32_t(low) | uint32_t(p[2]) << 16;
    }
    return _mm_cvtsi32_si128(int(value));
}

template <int Bpp> void storePixel(uint8_t *p, __m128i pixel) {
    const uint32_t value = uint32_t(_mm_cvtsi128_si32(pixel));
    std::memcpy(p, &value, Bpp);
}

__m128i absolute16(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int Bpp>
void unfilterPixels(uint8_t filter, const uint8_t *raw, const uint8_t *above, uint8_t *out, size_t length) {
    const __m128i zero = _mm_setzero_si128();
    switch (filter) {
    case kSub: {
        __m128i left = zero;
        for (size_t i = 0; i < length; i += Bpp) {
            left = _mm_add_epi8(loadPixel<Bpp>(raw + i), left);
            storePixel<Bpp>(out + i, left);
        }
        break;
    }
    case kAverage: {
        const __m128i one = _mm_set1_epi8(1);
        __m128i left = zero;
        for (size_t i = 0; i < length; i += Bpp) {
            const __m128i up = loadPixel<Bpp>(above + i);
            // (left + up) >> 1 without overflow: the rounded-up average less the carry of an odd sum
            const __m128i mean =
                _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
            left = _mm_add_epi8(loadPixel<Bpp>(raw + i), mean);
            storePixel<Bpp>(out + i, left);
        }
        break;
    }
    case kPaeth: {
        // In 16-bit lanes: a left, b above, c above-left; p = a + b - c, and the nearest of a, b, c to p wins
        // in that order on ties.
        __m128i a = zero, c = zero;
        for (size_t i = 0; i < length; i += Bpp) {
            const __m128i b = _mm_unpacklo_epi8(loadPixel<Bpp>(above + i), zero);
            const __m128i toA = _mm_sub_epi16(b, c), toB = _mm_sub_epi16(a, c);
            const __m128i pa = absolute16(toA), pb = absolute16(toB),
                          pc = absolute16(_mm_add_epi16(toA, toB));
            const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
            const __m128i predicted =
                select(_mm_cmpeq_epi16(least, pa), a, select(_mm_cmpeq_epi16(least, pb), b, c));
            const __m128i pixel = _mm_add_epi8(loadPixel<Bpp>(raw + i), _mm_packus_epi16(predicted, zero));
            storePixel<Bpp>(out + i, pixel);
            a = _mm_unpacklo_epi8(pixel, zero);
            c = b;
        }
        break;
    }
    }
}

void unfilterRow(uint8_t filter, const uint8_t *raw, const uint8_t *above, uint8_t *out, size_t length,
                 int bpp) {
    if (filter == kNone)
        return void(std::memcpy(out, raw, length));
    if (filter == kUp)
        return unfilterUp(raw, above, out, length);
    switch (bpp) {
    case 1:
        return unfilterBytes<1>(filter, raw, above, out, length);
    case 2:
        return unfilterBytes<2>(filter, raw, above, out, length);
    case 3:
        return unfilterPixels<3>(filter, raw, above, out, length);
    default:
        return unfilterPixels<4>(filter, raw, above, out, length);
    }
}

// ---- One unfiltered row to BGR, as libpng's expansions, png_set_bgr and codec::flatten give it.

using PaletteColours = uint8_t[256][3];

void convertRow(int colorType, const uint8_t *src, uint32_t width, uint8_t *dst, bool transparency,
                const uint16_t (&key)[3], const PaletteColours &palette) {
    switch (colorType) {
    case kRgb:
        if (!transparency)
            return codec::swapRedBlue(src, width, dst);
        for (uint32_t x = 0; x < width; ++x, src += 3, dst += 3) {
            const bool clear =
                src[0] == uint8_t(key[0]) && src[1] == uint8_t(key[1]) && src[2] == uint8_t(key[2]);
            dst[0] = clear ? kFlattenBackground : src[2];
            dst[1] = clear ? kFlattenBackground : src[1];
            dst[2] = clear ? kFlattenBackground : src[0];
        }
        return;
    case kRgba:
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = codec::flatten(src[2], src[3]);
            dst[1] = codec::flatten(src[1], src[3]);
            dst[2] = codec::flatten(src[0], src[3]);
        }
        return;
    case kGrey:
        for (uint32_t x = 0; x < width; ++x, dst += 3) {
            const uint8_t grey = transparency && src[x] == uint8_t(key[0]) ? kFlattenBackground : src[x];
            dst[0] = dst[1] = dst[2] = grey;
        }
        return;
    case kGreyAlpha:
        for (uint32_t x = 0; x < width; ++x, src += 2, dst += 3)
            dst[0] = dst[1] = dst[2] = codec::flatten(src[0], src[1]);
        return;
    default: // palette
        for (uint32_t x = 0; x < width; ++x, dst += 3)
            std::memcpy(dst, palette[src[x]], 3);
        return;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

} // namespace

PngDecoder::PngDecoder(QByteArrayView file)
    : m_file(reinterpret_cast<const uint8_t *>(file.data())), m_size(size_t(file.size())) {
    if (m_size < sizeof kSignature || std::memcmp(m_file, kSignature, sizeof kSignature) != 0)
        throw CodecError("This is not a PNG picture.");
    m_position = sizeof kSignature;
    const Chunk header = nextChunk();
    if (header.type != kIhdr)
        fail("the header chunk is missing");
    if (header.length != 13)
        fail("the header chunk has the wrong length");
    if (!header.intact)
        fail("the header chunk is damaged (checksum)");
    const uint8_t *h = header.data;
    m_width = readU32(h);
    m_height = readU32(h + 4);
    m_bitDepth = h[8];
    m_colorType = h[9];
    if (!validDepth(m_colorType, m_bitDepth))
        fail("the header names an unknown colour type or bit depth");
    if (h[10] != 0 || h[11] != 0 || h[12] > 1)
        fail("the header names an unknown compression, filter or interlace method");
    m_interlaced = h[12] == 1;
    codec::checkDimensions(m_width, m_height, "PNG");
}

PngDecoder::Chunk PngDecoder::nextChunk() {
    if (m_size - m_position < 8)
        fail("the file is cut short");
    Chunk chunk;
    const uint8_t *at = m_file + m_position;
    chunk.length = readU32(at);
    chunk.type = readU32(at + 4);
    if (chunk.length > kMaxChunkLength)
        fail("a chunk length is out of range");
    if (!isLetter(at[4]) || !isLetter(at[5]) || !isLetter(at[6]) || !isLetter(at[7]))
        fail("a chunk has an invalid name");
    if (m_size - m_position - 8 < size_t(chunk.length) + 4)
        fail("the file is cut short");
    chunk.data = at + 8;
    chunk.intact =
        libdeflate_crc32(0, at + 4, size_t(chunk.length) + 4) == readU32(chunk.data + chunk.length);
    m_position += 12 + size_t(chunk.length);
    return chunk;
}

// As libpng takes it: a palette too long for the bit depth is cut to fit; in a picture without a palette a
// broken PLTE (only a suggestion there) is passed over.
void PngDecoder::readPalette(const Chunk &chunk) {
    if (!chunk.intact)
        fail("the palette chunk is damaged (checksum)");
    if (m_paletteSeen)
        fail("the file has two palettes");
    m_paletteSeen = true;
    if (m_colorType == kGrey || m_colorType == kGreyAlpha)
        return;
    if (chunk.length > 3 * 256 || chunk.length % 3 != 0 || chunk.length == 0) {
        if (m_colorType == kPalette)
            fail("the palette chunk has an invalid length");
        return;
    }
    m_paletteSize = int(std::min<uint32_t>(chunk.length / 3, 1u << m_bitDepth));
    std::memcpy(m_palette, chunk.data, size_t(m_paletteSize) * 3);
}

// A tRNS chunk that cannot apply is passed over, as libpng does: damaged, a second one, one in a picture that
// has alpha anyway, or one of the wrong length.
void PngDecoder::readTransparency(const Chunk &chunk) {
    if (!chunk.intact || m_hasTransparency)
        return;
    switch (m_colorType) {
    case kGrey:
        if (chunk.length != 2)
            return;
        m_transparentSample[0] = readU16(chunk.data);
        break;
    case kRgb:
        if (chunk.length != 6)
            return;
        for (int i = 0; i < 3; ++i)
            m_transparentSample[i] = readU16(chunk.data + 2 * i);
        break;
    case kPalette:
        if (m_paletteSize < 0 || chunk.length == 0 || chunk.length > uint32_t(m_paletteSize))
            return;
        std::memset(m_paletteAlpha, 0xFF, sizeof m_paletteAlpha);
        std::memcpy(m_paletteAlpha, chunk.data, chunk.length);
        break;
    default:
        return;
    }
    m_hasTransparency = true;
}

void PngDecoder::readChunks() {
    // The chunks up to the end of the first run of IDAT chunks; what follows does not change the pixels.
    for (;;) {
        if (!m_idats.empty() && (m_size - m_position < 8 || readU32(m_file + m_position + 4) != kIdat))
            break;
        const Chunk chunk = nextChunk();
        if (chunk.type == kIdat) {
            if (m_colorType == kPalette && m_paletteSize < 0)
                fail("the palette is missing");
            if (!chunk.intact)
                fail("the pixel data is damaged (checksum)");
            m_idats.push_back(chunk);
        } else if (chunk.type == kPlte) {
            readPalette(chunk);
        } else if (chunk.type == kTrns) {
            readTransparency(chunk);
        } else if (chunk.type == kIhdr || chunk.type == kIend) {
            fail("a chunk is out of place");
        } else if (isCritical(chunk.type)) {
            fail("the file has a chunk this reader does not know");
        }
    }
    // Deflate's densest code, a 258-byte copy in 2 bits, gives at most 1032 bytes a byte: a picture that
    // needs more than that is refused before its memory is taken.
    size_t compressedSize = 0;
    for (const Chunk &chunk : m_idats)
        compressedSize += chunk.length;
    if (inflatedSize() / kDensestDeflate > compressedSize)
        fail("the pixel data is cut short");
}

// The size of the filtered rows: height * (1 + row bytes), or the sum of that over the 7 passes of an
// interlaced picture (a pass without pixels has no rows).
size_t PngDecoder::inflatedSize() const {
    const size_t bitsPerPixel = size_t(channelsOf(m_colorType)) * size_t(m_bitDepth);
    const auto scanlineBytes = [&](size_t width, size_t height) {
        return width == 0 || height == 0 ? 0 : height * (1 + (width * bitsPerPixel + 7) / 8);
    };
    if (!m_interlaced)
        return scanlineBytes(m_width, m_height);
    static constexpr uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
    size_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const auto count = [](uint32_t size, uint32_t start, uint32_t step) {
            return size > start ? size_t((size - start + step - 1) / step) : size_t(0);
        };
        total += scanlineBytes(count(m_width, kStartX[pass], kStepX[pass]),
                               count(m_height, kStartY[pass], kStepY[pass]));
    }
    return total;
}

Bitmap PngDecoder::decode() {
    size_t joined = 0; // several IDAT chunks are joined into one buffer
    for (const Chunk &chunk : m_idats)
        joined += m_idats.size() > 1 ? chunk.length : 0;
    const size_t picture = m_colorType == kRgb ? 0 : size_t(m_width) * 3 * size_t(m_height);
    codec::checkDecodeMemory(int64_t(inflatedSize() + picture + joined), "PNG");
    std::vector<uint8_t, PixelAllocator> scanlines = inflatePixelData();
    if (m_colorType == kRgb) {
        // A BGR row is shorter than the stored RGB row it comes from: the picture takes the inflated rows'
        // memory over, which halves the memory a photo needs while it is read.
        unfilterInto(scanlines, scanlines.data());
        scanlines.resize(size_t(m_width) * 3 * size_t(m_height));
        return Bitmap::fromPixels(int(m_width), int(m_height), std::move(scanlines));
    }
    // Every pixel is written below, or the picture is not returned.
    Bitmap bitmap = Bitmap::uninitialized(int(m_width), int(m_height));
    unfilterInto(scanlines, bitmap.bits());
    return bitmap;
}

// All IDAT data inflated in one call into exactly height * (1 + row bytes): a stream that gives less or more
// is refused.
std::vector<uint8_t, PixelAllocator> PngDecoder::inflatePixelData() const {
    const std::vector<Chunk> &idats = m_idats;
    const size_t expected = inflatedSize();
    size_t compressedSize = 0;
    for (const Chunk &chunk : idats)
        compressedSize += chunk.length;
    const uint8_t *compressed = idats.front().data;
    std::vector<uint8_t, PixelAllocator> joined;
    if (idats.size() > 1) {
        joined.resize(compressedSize);
        size_t at = 0;
        for (const Chunk &chunk : idats) {
            if (chunk.length > 0)
                std::memcpy(joined.data() + at, chunk.data, chunk.length);
            at += chunk.length;
        }
        compressed = joined.data();
    }
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw CodecError("Not enough memory to read the PNG picture.");
    std::vector<uint8_t, PixelAllocator> scanlines(expected);
    switch (libdeflate_zlib_decompress(decompressor.get(), compressed, compressedSize, scanlines.data(),
                                       expected, nullptr)) {
    case LIBDEFLATE_SUCCESS:
        return scanlines;
    case LIBDEFLATE_SHORT_OUTPUT:
        fail("the pixel data is cut short");
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        fail("the pixel data is longer than the picture");
    default:
        fail("the pixel data is damaged");
    }
}

// Each row is unfiltered into a small buffer, then converted into its place in `pixels`; a place that lies
// inside `scanlines` (the pixels written over the rows they come from) is always before the row being read
// and any row after it.
void PngDecoder::unfilterInto(const std::vector<uint8_t, PixelAllocator> &scanlines, uint8_t *pixels) const {
    const int bpp = channelsOf(m_colorType);
    const size_t rowBytes = size_t(m_width) * size_t(bpp);
    const size_t stride = size_t(m_width) * 3;
    uint8_t palette[256][3] = {};
    if (m_colorType == kPalette) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t *rgb = m_palette[i]; // entries past the palette's end are black, as in libpng
            const uint8_t alpha = m_hasTransparency ? m_paletteAlpha[i] : 0xFF;
            palette[i][0] = codec::flatten(rgb[2], alpha);
            palette[i][1] = codec::flatten(rgb[1], alpha);
            palette[i][2] = codec::flatten(rgb[0], alpha);
        }
    }
    std::vector<uint8_t> rows(rowBytes * 2, 0);
    uint8_t *above = rows.data(), *current = rows.data() + rowBytes; // zeros above the first row
    for (uint32_t y = 0; y < m_height; ++y) {
        const uint8_t *line = scanlines.data() + size_t(y) * (rowBytes + 1);
        const uint8_t filter = line[0];
        if (filter > kPaeth)
            fail("a row has an unknown filter type");
        unfilterRow(filter, line + 1, above, current, rowBytes, bpp);
        convertRow(m_colorType, current, m_width, pixels + size_t(y) * stride, m_hasTransparency,
                   m_transparentSample, palette);
        std::swap(above, current);
    }
}
