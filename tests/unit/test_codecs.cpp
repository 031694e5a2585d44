/*
 * Tests the BMP, PNG and JPEG readers and writers against Bitmap, a picture whose rows hold three
 * bytes per pixel in blue, green, red order. Inputs come from three sources: synthetic pictures
 * (pattern, gradient), files assembled byte by byte (BmpFile, pngChunk and pngOf), and files
 * written with plain libpng or libjpeg. Results are compared pixel by pixel through Bgr and
 * allPixels, or against the Bitmap that reference::libpngPixels returns. Damaged, cut, foreign or
 * oversized input must throw CodecError, sometimes with an exact message. checkPng and checkJpeg
 * must accept and refuse the same files as the decoders, except where a test says otherwise.
 */
#include "LibpngReference.h"
#include "imaging/ImageCodecs.h"

#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <optional>
#include <png.h>
#include <set>
#include <zlib.h>

namespace {

// One pixel, in the byte order a Bitmap row stores it. The defaulted == lets whole vectors of
// pixels be compared with EXPECT_EQ.
struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a failing Bgr. The
// int() casts make the bytes print as numbers rather than as characters.
void PrintTo(const Bgr &p, std::ostream *os) {
    *os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ")";
}

// Reads the three bytes at offset x * 3 in row y, so x = 2 starts at byte 6. Nothing checks the
// bounds, so callers must keep x below the width and y below the height.
Bgr pixelAt(const Bitmap &bitmap, int x, int y) {
    const uint8_t *p = bitmap.row(y) + x * 3;
    return {p[0], p[1], p[2]};
}

// A picture whose every pixel differs from its neighbours in every channel.
Bitmap pattern(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = bitmap.row(y) + x * 3;
            // Each channel wraps modulo 256 through the uint8_t cast. For example, at x = 1, y = 2
            // the pixel is b 13, g 13, r 244.
            p[0] = uint8_t(x * 7 + y * 3);
            p[1] = uint8_t(x * y + 11);
            p[2] = uint8_t(255 - x - y * 5);
        }
    return bitmap;
}

// A smooth picture, where a good JPEG encoder stays close to the original.
Bitmap gradient(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = bitmap.row(y) + x * 3;
            // Blue ramps across the width and green down the height, with integer division. For a
            // width of 97, x = 96 gives 24480 / 97 = 252. Red stays near 128: (x - y) / 4
            // truncates toward zero, so x = 0, y = 5 gives 127.
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t(128 + (x - y) / 4);
        }
    return bitmap;
}

QByteArray gifBytes() {
    // A fixed, small byte string that begins with the GIF89a signature. The decoders get it as a
    // foreign format that they must refuse.
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9',  'a',  1,    0,    1,    0, 0x80, 0,
                                        0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0x2C, 0,    0, 0,    0,
                                        1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0, 0x3B};
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

// Makes 4096 bytes with a linear congruential step from a fixed seed, so every run sees the same
// bytes. The char cast keeps bits 16 to 23 of each state.
QByteArray garbage() {
    QByteArray bytes;
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245 + 12345;
        bytes.append(char(state >> 16));
    }
    return bytes;
}

// ---- BMP files made by hand ----

void putLe(QByteArray &bytes, qsizetype at, uint32_t value, int size) {
    // Writes the low `size` bytes of value, least significant first. It overwrites in place and
    // never grows the array, so the array must already reach at + size.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The fields of a hand-made BMP file. The defaults are 24 bits per pixel, no compression and a
// 40-byte info header; pixels must already carry each row's padding.
struct BmpFile {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    std::vector<uint32_t> masks; // inside a larger header, or after a 40-byte one
    QByteArray pixels;           // the rows as stored, padding included

    QByteArray build() const {
        // The 14-byte file header plus the info header, widened so that masks placed after a
        // 40-byte header fit. Four masks with infoSize 40 give 14 + max(40, 56) = 70. A 124-byte
        // header gives 138, and its masks at offset 54 lie inside it.
        const qsizetype headerEnd = 14 + std::max<qsizetype>(infoSize, 40 + 4 * qsizetype(masks.size()));
        QByteArray file(headerEnd, '\0');
        file[0] = 'B';
        file[1] = 'M';
        // File size goes at offset 2 and pixel offset at 10, then the info header fields: size at
        // 14, width 18, height 22, planes 26, bits 28, compression 30. Every other header byte
        // stays zero.
        putLe(file, 2, uint32_t(headerEnd + pixels.size()), 4);
        putLe(file, 10, uint32_t(headerEnd), 4);
        putLe(file, 14, infoSize, 4);
        putLe(file, 18, uint32_t(width), 4);
        putLe(file, 22, uint32_t(height), 4);
        putLe(file, 26, 1, 2);
        putLe(file, 28, bits, 2);
        putLe(file, 30, compression, 4);
        // Masks always start at 54, which is 14 + 40. The same layout therefore serves a mask
        // block after a 40-byte header and the mask fields inside a V4 or V5 header.
        for (size_t i = 0; i < masks.size(); ++i)
            putLe(file, 54 + 4 * qsizetype(i), masks[i], 4);
        return file + pixels;
    }
};

// Each int is truncated to one byte, so values from 0 to 255 come through as they are.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// 3 x 2, stored bottom-up: the bottom row is blue, green, red; the top row black, grey, white.
BmpFile bmp24() {
    // Each row holds 3 pixels × 3 bytes = 9 bytes and is padded to 12, because BMP rows are stored
    // in multiples of 4 bytes.
    BmpFile bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.pixels = bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}) +      // bottom row, 3 bytes of padding
                 bytes({0, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 0}); // top row
    return bmp;
}

// Listed in Bgr order, so kBlue has b = 255 and kRed has r = 255.
const Bgr kBlue{255, 0, 0}, kGreen{0, 255, 0}, kRed{0, 0, 255}, kBlack{0, 0, 0}, kGrey{128, 128, 128},
    kWhite{255, 255, 255};

// Row-major from the Bitmap's top row. A bottom-up file therefore lists its last stored row first.
std::vector<Bgr> allPixels(const Bitmap &bitmap) {
    std::vector<Bgr> out;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            out.push_back(pixelAt(bitmap, x, y));
    return out;
}

// A positive height means the first stored row is the bottom one. Negating the height makes the
// same bytes top-down, which swaps the order of the two rows.
TEST(Bmp, Reads24BitBottomUpAndTopDown) {
    BmpFile bmp = bmp24();
    const Bitmap bottomUp = decodeBmp(bmp.build());
    ASSERT_EQ(bottomUp.width(), 3);
    ASSERT_EQ(bottomUp.height(), 2);
    EXPECT_EQ(allPixels(bottomUp), (std::vector<Bgr>{kBlack, kGrey, kWhite, kBlue, kGreen, kRed}));

    bmp.height = -2;
    EXPECT_EQ(allPixels(decodeBmp(bmp.build())),
              (std::vector<Bgr>{kBlue, kGreen, kRed, kBlack, kGrey, kWhite}));
}

// Two pixels (one row, top-down): half-transparent orange and fully transparent green.
QByteArray twoPixels32(int blue, int green, int red, int alpha) {
    // The four arguments are byte positions within a 4-byte pixel, so one helper serves any
    // channel order. Pixel one is blue 0, green 100, red 200, alpha 128. In pixel two only the
    // green byte is set, and its alpha byte stays 0.
    QByteArray row(8, '\0');
    row[blue] = char(0), row[green] = char(100), row[red] = char(200), row[alpha] = char(128);
    row[4 + green] = char(255); // alpha 0
    return row;
}

TEST(Bmp, Reads32BitAndFlattensMeaningfulAlphaOntoWhite) {
    // Worked through: blue 0 + 127 = 127; green 100 × 128 / 255 ≈ 50.2, + 127 gives 177; red 200 ×
    // 128 / 255 ≈ 100.4, + 127 gives 227.
    const Bgr orangeOnWhite{127, 177, 227}; // c * a / 255 + 255 - a, rounded
    struct Case {
        const char *name;
        BmpFile bmp;
    };
    // Fields follow BmpFile: width, height, bits, compression, infoSize, masks, pixels. The masks
    // are listed as red, green, blue, alpha, and each case places the bytes to match. In the RGBA
    // case, red sits at byte 0, which is mask 0xFF of the little-endian pixel.
    const std::vector<Case> cases = {
        {"BI_RGB", {2, -1, 32, 0, 40, {}, twoPixels32(0, 1, 2, 3)}},
        {"BI_ALPHABITFIELDS after a 40-byte header",
         {2, -1, 32, 6, 40, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, twoPixels32(0, 1, 2, 3)}},
        {"RGBA masks in a V5 header",
         {2, -1, 32, 3, 124, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, twoPixels32(2, 1, 0, 3)}},
        {"ABGR masks in a V4 header",
         {2, -1, 32, 3, 108, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, twoPixels32(1, 2, 3, 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allPixels(decodeBmp(c.bmp.build())), (std::vector<Bgr>{orangeOnWhite, kWhite}));
    }
}

TEST(Bmp, AllZeroAlphaMeansOpaque) {
    // A 32-bit BI_RGB picture whose alpha bytes are all zero must come out as its colours, not
    // flattened to white.
    BmpFile bmp{2, 1, 32, 0, 40, {}, bytes({10, 20, 30, 0, 40, 50, 60, 0})};
    EXPECT_EQ(allPixels(decodeBmp(bmp.build())), (std::vector<Bgr>{{10, 20, 30}, {40, 50, 60}}));
    // Without an alpha mask the fourth byte is padding, whatever it holds.
    bmp = {2, 1, 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, bytes({10, 20, 30, 7, 40, 50, 60, 9})};
    EXPECT_EQ(allPixels(decodeBmp(bmp.build())), (std::vector<Bgr>{{10, 20, 30}, {40, 50, 60}}));
}

TEST(Bmp, WritesBottomUp24BitWithPaddedRows) {
    // 54 header bytes plus two rows of 12: three pixels take 9 bytes and 3 bytes of padding.
    const Bitmap picture = pattern(3, 2);
    const QByteArray file = encodeBmp(picture);
    ASSERT_EQ(file.size(), 54 + 2 * 12);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(file.constData() + 2), uint32_t(file.size()));
    // A positive height of 2 marks the file bottom-up. The first stored row at offset 54 must
    // therefore be picture.row(1), followed by three zero padding bytes at 63.
    EXPECT_EQ(qFromLittleEndian<int32_t>(file.constData() + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(file.constData() + 28), 24);
    EXPECT_EQ(file.mid(54, 9), QByteArray(reinterpret_cast<const char *>(picture.row(1)), 9));
    EXPECT_EQ(file.mid(63, 3), QByteArray(3, '\0'));
}

TEST(Bmp, RoundTripsExactly) {
    // Widths 1, 2, 3, 5 and 64 need 1, 2, 3, 1 and 0 bytes of row padding, so every padding amount
    // is round-tripped.
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {5, 7}, {64, 33}}) {
        const Bitmap picture = pattern(w, h);
        EXPECT_EQ(decodeBmp(encodeBmp(picture)), picture) << w << "x" << h;
    }
}

TEST(Bmp, TruncatedFilesAreErrors) {
    // The padding after the last row may be missing: some writers leave it out, and no pixel lives there.
    const std::pair<QByteArray, qsizetype> files[] = {
        {bmp24().build(), 3},
        {BmpFile{2, 1, 32, 3, 124, {0xFF, 0xFF00, 0xFF0000, 0}, QByteArray(8, 1)}.build(), 0}};
    for (const auto &[file, padding] : files) {
        // Starting at size 0 covers empty input and cuts inside every header field. The loop stops
        // one byte short of the shortest length that must decode.
        for (qsizetype size = 0; size < file.size() - padding; ++size)
            EXPECT_THROW(decodeBmp(QByteArrayView(file).first(size)), CodecError) << "cut at " << size;
        EXPECT_NO_THROW(decodeBmp(QByteArrayView(file).first(file.size() - padding)));
    }
}

TEST(Bmp, MalformedHeadersAreErrors) {
    // Changes one field of the otherwise valid bmp24 file, so each case below tests exactly one
    // fault.
    const auto withField = [](qsizetype at, uint32_t value, int size = 4) {
        QByteArray file = bmp24().build();
        putLe(file, at, value, size);
        return file;
    };
    // The header claims 100000 × 100000 pixels, but only bmp24's 24 pixel bytes follow.
    const QByteArray bigPixels = [] {
        BmpFile bmp = bmp24();
        bmp.width = 100000;
        bmp.height = 100000;
        return bmp.build();
    }();
    struct Case {
        const char *name;
        QByteArray file;
    };
    // The offsets follow BmpFile::build: 10 pixel offset, 14 header size, 18 width, 22 height, 28
    // bits, 30 compression. Value 3 at offset 30 asks for bit fields on a 24-bit picture.
    const std::vector<Case> cases = {
        {"not BM", QByteArray("XM") + bmp24().build().mid(2)},
        {"pixel offset beyond the file", withField(10, 1000)},
        {"pixel offset inside the header", withField(10, 20)},
        {"pixel offset near 4 GB", withField(10, 0xFFFFFFF0)},
        {"header size near 4 GB", withField(14, 0xFFFFFFFF)},
        {"old 12-byte header", withField(14, 12)},
        {"zero width", withField(18, 0)},
        {"negative width", withField(18, uint32_t(-3))},
        {"zero height", withField(22, 0)},
        {"most negative height", withField(22, 0x80000000)},
        {"width near 2^31", withField(18, 0x7FFFFFFF)},
        {"height near 2^31", withField(22, 0x7FFFFFFF)},
        {"dimensions over the pixel limit", bigPixels},
        {"8-bit palette", withField(28, 8, 2)},
        {"16-bit", withField(28, 16, 2)},
        {"RLE compression", withField(30, 1)},
        {"bit fields on 24-bit pixels", withField(30, 3)},
    };
    for (const Case &c : cases)
        EXPECT_THROW(decodeBmp(c.file), CodecError) << c.name;
}

TEST(Bmp, UnusualMasksAreRefused) {
    // These masks are 5, 6 and 5 bits wide, not whole bytes, on a 32-bit picture. The decoder must
    // refuse them rather than read them.
    const BmpFile bmp{1, 1, 32, 3, 40, {0xF800, 0x07E0, 0x001F}, QByteArray(4, 0)};
    EXPECT_THROW(decodeBmp(bmp.build()), CodecError);
}

TEST(Codecs, EmptyPicturesAreNotEncoded) {
    // A default-constructed Bitmap has no pixels, and each encoder must throw on it.
    EXPECT_THROW(encodeBmp(Bitmap()), CodecError);
    EXPECT_THROW(encodePng(Bitmap()), CodecError);
    EXPECT_THROW(encodeJpeg(Bitmap(), 85), CodecError);
}

// ---- PNG ----

struct PngLayout {
    int width = 0;
    int height = 0;
    // RGB is the default, so cases that omit .colorType write RGB.
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Each row is already packed at the file's bit depth and in PNG channel order. libpngFile
    // passes rows through without transformation.
    std::vector<std::vector<uint8_t>> rows = {}; // packed as the file stores them
    std::vector<png_color> palette = {};
    // tRNS alpha values, one per palette entry by index. Other colour types use transparentColour
    // instead.
    std::vector<uint8_t> paletteAlpha = {};
    std::optional<png_color_16> transparentColour = {};
    int filters = 0; // PNG_FILTER_* to force; 0 for libpng's default choice
};

// The libpng write callback. The io pointer is the QByteArray given to png_set_write_fn, and each
// block of output is appended to it.
void appendToByteArray(png_structp png, png_bytep data, size_t size) {
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Written with plain libpng, independent of the code under test.
QByteArray libpngFile(const PngLayout &layout) {
    // Builds the file from the layout: IHDR, then optional PLTE, tRNS and forced filters, then the
    // rows as given. Rows must number `height`, each with the packed length for the width; for
    // interlaced files, png_write_image makes the passes from the full rows.
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendToByteArray, nullptr);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
        png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()), nullptr);
    if (layout.transparentColour)
        png_set_tRNS(png, info, nullptr, 0, &*layout.transparentColour);
    if (layout.filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    // randomLayout gives palettes with fewer entries than the indices reach, so the writer must
    // let those indices through.
    png_set_check_for_invalid_index(png, 0); // palette indices past the palette's end are written as they are
    png_write_info(png, info);
    // png_write_image takes non-const row pointers, so the const row data is cast to that type.
    std::vector<png_bytep> rows;
    for (const auto &row : layout.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Splits each value into two bytes, high byte first, the order PNG uses for 16-bit samples: 0x1234
// becomes 0x12, 0x34.
std::vector<uint8_t> big16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v & 0xFF)});
    return out;
}

// Pictures of 4 MB and more live in memory mapped apart from the heap.
TEST(Bitmap, NewPicturesAreBlackAndCopiesEqualAtAnySize) {
    // 1500 × 1000 × 3 bytes is 4.5 MB, past the 4 MB named above; 300 × 200 stays below it. The
    // test checks zero filling over stride × height bytes, copy construction, and copy assignment.
    for (auto [w, h] : {std::pair{1, 1}, {300, 200}, {1500, 1000}}) {
        const Bitmap black(w, h);
        EXPECT_TRUE(
            std::all_of(black.bits(), black.bits() + black.stride() * h, [](uint8_t b) { return b == 0; }))
            << w << "x" << h;
        const Bitmap picture = pattern(w, h);
        Bitmap copy = picture;
        EXPECT_EQ(copy, picture);
        copy = black;
        EXPECT_EQ(copy, black);
    }
}

TEST(Png, RoundTripsExactly) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 7}, {300, 200}, {1500, 1000}}) {
        const Bitmap picture = pattern(w, h);
        const QByteArray file = encodePng(picture);
        // Every written file must start with the 8-byte PNG signature.
        EXPECT_TRUE(file.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(decodePng(file), picture) << w << "x" << h;
    }
}

TEST(Png, DecodesEveryColourTypeToBgrOnWhite) {
    struct Case {
        const char *name;
        PngLayout layout;
        std::vector<Bgr> expected;
    };
    // The RGBA pixel is the same orange at alpha 128 as in the BMP test, and gives the same
    // result. In the 2-bit palette row, the indices are 0, 1, 0; entry 1 has alpha 0. 0x8080 / 257
    // is exactly 128 and 0x1234 / 257 ≈ 18.1. The tRNS colour (1, 2, 3) matches only the first RGB
    // pixel.
    const std::vector<Case> cases = {
        {"RGBA, half and fully transparent",
         {.width = 2,
          .height = 1,
          .colorType = PNG_COLOR_TYPE_RGBA,
          .rows = {{200, 100, 0, 128, 0, 255, 0, 0}}},
         {{127, 177, 227}, kWhite}},
        {"grey and alpha",
         {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = {{0, 255, 100, 0}}},
         {kBlack, kWhite}},
        {"2-bit palette with a transparent entry",
         {.width = 3,
          .height = 1,
          .colorType = PNG_COLOR_TYPE_PALETTE,
          .bitDepth = 2,
          .rows = {{0b00010000}},
          .palette = {{30, 20, 10}, {60, 50, 40}},
          .paletteAlpha = {255, 0}},
         {{10, 20, 30}, kWhite, {10, 20, 30}}},
        {"1-bit grey across a byte boundary",
         {.width = 10,
          .height = 1,
          .colorType = PNG_COLOR_TYPE_GRAY,
          .bitDepth = 1,
          .rows = {{0b10100000, 0b01000000}}},
         {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite}},
        {"16-bit grey, rounded",
         {.width = 3,
          .height = 1,
          .colorType = PNG_COLOR_TYPE_GRAY,
          .bitDepth = 16,
          .rows = {big16({0xFFFF, 0x8080, 0x1234})}},
         {kWhite, {128, 128, 128}, {18, 18, 18}}},
        {"RGB with a transparent colour",
         {.width = 2,
          .height = 1,
          .rows = {{1, 2, 3, 4, 5, 6}},
          .transparentColour = png_color_16{0, 1, 2, 3, 0}},
         {kWhite, {6, 5, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allPixels(decodePng(libpngFile(c.layout))), c.expected);
    }
}

TEST(Png, DecodesInterlaced16BitRgb) {
    const Bitmap picture = pattern(11, 9);
    // 11 × 9 is not a multiple of 8, so the Adam7 passes cover partial blocks. Rows are written in
    // PNG's r, g, b order, taken from the Bgr.
    PngLayout layout{.width = 11, .height = 9, .bitDepth = 16, .interlaced = true};
    for (int y = 0; y < 9; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 11; ++x) {
            const Bgr p = pixelAt(picture, x, y);
            for (int v : {p.r, p.g, p.b})
                row.insert(row.end(), {uint8_t(v), uint8_t(v)}); // v * 257 scales back to v exactly
        }
        layout.rows.push_back(row);
    }
    EXPECT_EQ(decodePng(libpngFile(layout)), picture);
}

// ---- PNG reading compared with libpng ----

struct PngForm {
    int colorType;
    int bitDepth;
};

// Counts the samples in one pixel. Grey and palette fall to the default of 1.
int samplesOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGBA:
        return 4;
    default:
        return 1;
    }
}

// Rows of pseudo-random samples with smooth stretches, so that every filter meets both noise and runs. The
// first pixel's value becomes the transparent colour where the form takes one.
PngLayout randomLayout(PngForm form, int width, int height, bool interlaced, bool transparency, int filters,
                       uint32_t seed) {
    PngLayout layout{.width = width,
                     .height = height,
                     .colorType = form.colorType,
                     .bitDepth = form.bitDepth,
                     .interlaced = interlaced,
                     .filters = filters};
    // Bits per row rounded up to whole bytes. Width 37 with 2-bit palette indices gives 74 bits,
    // so 10 bytes; width 6 with 16-bit RGB gives 288 bits, so 36 bytes.
    const size_t rowBytes =
        (size_t(width) * size_t(samplesOf(form.colorType)) * size_t(form.bitDepth) + 7) / 8;
    uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i) {
            state = state * 1103515245 + 12345;
            // When the top 4 bits of the state are below 5 (5 chances in 16), the previous byte
            // repeats and makes a run. The first byte of a row is always fresh.
            row[i] = (state >> 28) < 5 && i > 0 ? row[i - 1] : uint8_t(state >> 16);
        }
        layout.rows.push_back(row);
    }
    if (form.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Fewer entries than the indices reach: the rest are read as black, as libpng does.
        const int entries = std::max(1, (1 << form.bitDepth) * 3 / 4);
        for (int i = 0; i < entries; ++i)
            layout.palette.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5 + 3)});
        if (transparency)
            layout.paletteAlpha = {0, 128, 255, 7, 200, 1};
        // tRNS may not list more entries than the palette has, so a 1-bit palette keeps only alpha
        // 0. Without transparency the list stays empty.
        layout.paletteAlpha.resize(std::min<size_t>(layout.paletteAlpha.size(), size_t(entries)));
    } else if (transparency) {
        // The key is taken from the first pixel of the first row, so at least that pixel matches
        // it. Packed depths occur here only for grey, where the top bits of byte 0 form that
        // pixel: at 4 bits, first[0] >> 4.
        const std::vector<uint8_t> &first = layout.rows[0];
        const auto sample = [&](int index) -> uint16_t {
            if (form.bitDepth == 16)
                return uint16_t(first[size_t(index) * 2] << 8 | first[size_t(index) * 2 + 1]);
            if (form.bitDepth == 8)
                return first[size_t(index)];
            return uint16_t(first[0] >> (8 - form.bitDepth)); // the first pixel of a packed grey row
        };
        // png_color_16 fields are index, red, green, blue, gray. Grey forms fill only gray; RGB
        // fills red, green and blue from samples 0 to 2.
        layout.transparentColour = form.colorType == PNG_COLOR_TYPE_GRAY
                                       ? png_color_16{0, 0, 0, 0, sample(0)}
                                       : png_color_16{0, sample(0), sample(1), sample(2), 0};
    }
    return layout;
}

// Every colour type at every bit depth, with and without tRNS, plain and interlaced, each filter forced in
// turn and libpng's own mix, at widths that leave partial bytes and pixels that do not fill an SSE register.
TEST(Png, DecodesLikeLibpngInEveryForm) {
    // Fifteen forms, all valid PNG pairings of colour type and bit depth.
    const PngForm forms[] = {
        {PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},    {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8},        {PNG_COLOR_TYPE_GRAY, 16},   {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},     {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGBA, 8},        {PNG_COLOR_TYPE_RGBA, 16},   {PNG_COLOR_TYPE_PALETTE, 1},
        {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4}, {PNG_COLOR_TYPE_PALETTE, 8}};
    const int filterSettings[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                  PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    uint32_t seed = 1;
    for (const PngForm &form : forms)
        for (bool transparency : {false, true}) {
            // Types with an alpha channel may not carry tRNS, so those combinations are skipped.
            if (transparency && (form.colorType & PNG_COLOR_MASK_ALPHA))
                continue;
            for (bool interlaced : {false, true})
                for (int filters : filterSettings)
                    for (int width : {1, 6, 37}) {
                        // seed grows with each file, so no two files share content. Height 11
                        // leaves Adam7 passes partly filled.
                        const QByteArray file = libpngFile(
                            randomLayout(form, width, 11, interlaced, transparency, filters, seed++));
                        const Bitmap expected = reference::libpngPixels(file);
                        // An empty result would mean the reference reader refused the file, which
                        // would make the comparison meaningless.
                        ASSERT_FALSE(expected.isEmpty());
                        EXPECT_EQ(decodePng(file), expected)
                            << "colour type " << form.colorType << ", " << form.bitDepth << " bits, "
                            << (transparency ? "tRNS, " : "") << (interlaced ? "interlaced, " : "")
                            << "filters " << filters << ", width " << width;
                        // checkPng must accept each file that decodePng reads.
                        EXPECT_NO_THROW(checkPng(file));
                    }
        }
}

// The filter types of a file's rows (one IDAT run, not interlaced), read with zlib.
std::set<int> rowFilters(const QByteArray &file, int width, int height) {
    // Walks the chunks from offset 8, past the signature. Each chunk spans 12 + length bytes:
    // length, type, data and CRC. The loop stops when fewer than 8 bytes remain for a length and
    // type.
    QByteArray compressed;
    for (qsizetype at = 8; at + 8 <= file.size();) {
        const qsizetype length = qFromBigEndian<uint32_t>(file.constData() + at);
        if (file.mid(at + 4, 4) == "IDAT")
            compressed += file.mid(at + 8, length);
        at += 12 + length;
    }
    // Assumes 8-bit RGB, non-interlaced: each row is one filter byte plus 3 bytes per pixel. A
    // failed or oversized inflate gives an empty set.
    const qsizetype stride = qsizetype(width) * 3 + 1;
    QByteArray raw(stride * height, '\0');
    uLongf size = uLongf(raw.size());
    if (uncompress(reinterpret_cast<Bytef *>(raw.data()), &size,
                   reinterpret_cast<const Bytef *>(compressed.constData()), uLong(compressed.size())) != Z_OK)
        return {};
    std::set<int> filters;
    for (int y = 0; y < height; ++y)
        filters.insert(raw[y * stride]);
    return filters;
}

// Our writer picks a filter for each row: flat and gradient rows, text-like rows and noisy rows get different
// ones. Whatever it picks, libpng must read back the very pixels.
TEST(Png, WrittenFilesReadBackWithLibpng) {
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {6, 40}, {301, 120}}) {
        Bitmap picture(w, h);
        uint32_t state = 99;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = picture.row(y) + x * 3;
                state = state * 1103515245 + 12345;
                // Four horizontal bands: with h = 120, rows 0 to 29 are flat, 30 to 59 a
                // horizontal gradient, 60 to 89 a vertical gradient, and 90 to 119 noise.
                const int band = y * 4 / h; // flat, horizontal gradient, vertical gradient, noise
                const int values[4] = {200, x * 255 / w, y * 255 / h, int(state >> 24)};
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(values[band] + (band == 3 ? c * 40 : c));
                // In the flat band, runs of three pixels along diagonal lines every 7 rows become
                // dark, giving rows that differ from their neighbours.
                if (band == 0 && (x / 3 + y) % 7 == 0)
                    p[0] = p[1] = p[2] = 20; // dark strokes
            }
        const QByteArray file = encodePng(picture);
        EXPECT_EQ(reference::libpngPixels(file), picture) << w << "x" << h;
        // Only the 301 × 120 picture is checked for filters: it must use filter 0 and at least
        // three distinct types.
        if (h == 120) {
            const std::set<int> filters = rowFilters(file, w, h);
            EXPECT_TRUE(filters.count(0) == 1 && filters.size() >= 3) << filters.size() << " filter types";
        }
    }
}

// ---- PNG files put together chunk by chunk ----

QByteArray bigEndian32(uint32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The length field counts only the data. The CRC covers the type and the data, computed with
// zlib's crc32 from 0.
QByteArray pngChunk(const char *type, const QByteArray &data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return bigEndian32(uint32_t(data.size())) + body +
           bigEndian32(
               uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// The 13-byte IHDR body: width, height, depth, colour type, then zero compression, filter and
// interlace methods. The interlace byte is last, so callers replace it with chopped(1) plus a new
// byte.
QByteArray headerData(uint32_t width, uint32_t height, int bitDepth = 8, int colorType = PNG_COLOR_TYPE_RGB) {
    return bigEndian32(width) + bigEndian32(height) + QByteArray(1, char(bitDepth)) +
           QByteArray(1, char(colorType)) + QByteArray(3, '\0');
}

QByteArray zlibOf(const QByteArray &raw) {
    // The buffer starts at compressBound size and is cut to the length compress2 reports.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
              uLong(raw.size()), 6);
    out.truncate(qsizetype(size));
    return out;
}

// `rows` scanlines of an RGB picture `width` wide, each with filter type `filter` and varied bytes.
QByteArray scanlines(int width, int rows, char filter = 0) {
    QByteArray raw;
    for (int y = 0; y < rows; ++y) {
        // One filter byte, then width × 3 bytes. Filter values from 5 up are not PNG filter types,
        // and a test below uses one.
        raw.append(filter);
        for (int i = 0; i < width * 3; ++i)
            raw.append(char(i * 7 + y * 13));
    }
    return raw;
}

// Only the signature and IHDR are added; callers supply every later chunk, IEND included.
QByteArray pngOf(const QByteArray &header, const std::vector<QByteArray> &chunks) {
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    for (const QByteArray &chunk : chunks)
        file += chunk;
    return file;
}

// XOR with 0x40 toggles one bit of a copy. Applied to a chunk's type or data, it makes the stored
// CRC disagree.
QByteArray withFlippedByte(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x40);
    return bytes;
}

// A 16 × 8 RGB picture: each raw row is 1 + 48 bytes, 392 in all.
constexpr int kW = 16, kH = 8;

TEST(Png, ToleratesWhatLibpngTolerates) {
    const QByteArray header = headerData(kW, kH);
    // Filter type 1 (Sub) on every row.
    const QByteArray data = zlibOf(scanlines(kW, kH, 1));
    const QByteArray end = pngChunk("IEND", {});
    // Offset 10 lies inside the chunk data, past the 4 length and 4 type bytes, so only the CRC
    // check fails.
    const QByteArray damagedText = withFlippedByte(pngChunk("tEXt", "Comment\0x"), 10);
    const QByteArray damagedTrns = withFlippedByte(pngChunk("tRNS", QByteArray("\0\1\0\2\0\3", 6)), 9);
    struct Case {
        const char *name;
        QByteArray file;
    };
    const std::vector<Case> cases = {
        {"plain", pngOf(header, {pngChunk("IDAT", data), end})},
        {"pixel data in many chunks, some empty",
         pngOf(header, {pngChunk("IDAT", data.first(3)), pngChunk("IDAT", {}),
                        pngChunk("IDAT", data.mid(3, 10)), pngChunk("IDAT", data.mid(13)), end})},
        {"no IEND", pngOf(header, {pngChunk("IDAT", data)})},
        {"damaged ancillary chunk", pngOf(header, {damagedText, pngChunk("IDAT", data), end})},
        {"damaged tRNS", pngOf(header, {damagedTrns, pngChunk("IDAT", data), end})},
        {"tRNS of the wrong length", pngOf(header, {pngChunk("tRNS", "\0\1"), pngChunk("IDAT", data), end})},
        {"suggested palette in an RGB picture",
         pngOf(header, {pngChunk("PLTE", QByteArray(6, 'x')), pngChunk("IDAT", data), end})},
    };
    // The plain file read by the reference reader sets the pixels that every variant, and
    // decodePng, must reproduce.
    const Bitmap expected = reference::libpngPixels(cases[0].file);
    ASSERT_EQ(expected.width(), kW);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reference::libpngPixels(c.file), expected);
        EXPECT_EQ(decodePng(c.file), expected);
        // The decoder needs nothing after the pixel data; a file checked whole must reach its end.
        if (QByteArray(c.name) == "no IEND") {
            EXPECT_THROW(checkPng(c.file), CodecError);
        } else {
            EXPECT_NO_THROW(checkPng(c.file));
        }
    }
}

TEST(Png, DamagedPixelDataIsAnError) {
    const QByteArray header = headerData(kW, kH);
    // Filter type 4 (Paeth) on every row.
    const QByteArray data = zlibOf(scanlines(kW, kH, 4));
    const QByteArray end = pngChunk("IEND", {});
    const QByteArray idat = pngChunk("IDAT", data);
    QByteArray badAdler = data;
    // The last byte of a zlib stream belongs to its Adler-32 trailer, so only the checksum is
    // wrong.
    badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 1);
    QByteArray badStream = data;
    badStream[2] = char(0xFF); // the first block's header: a reserved block type
    // 30 bytes make 10 RGB entries; the 31-byte case below is not a multiple of 3.
    const QByteArray palette = pngChunk("PLTE", QByteArray(30, 'p'));
    const QByteArray paletteHeader = headerData(kW, kH, 8, PNG_COLOR_TYPE_PALETTE);
    // Each row is filter 0 followed by 16 zero indices, so every index refers to entry 0.
    const QByteArray paletteData = zlibOf(QByteArray((kW + 1) * kH, '\0'));
    struct Case {
        const char *name;
        QByteArray file;
    };
    // Byte 12 of the IDAT chunk is its fifth data byte. Replacing a length with 0x80000010 keeps
    // the rest of the chunk, via mid(4), and exceeds PNG's limit of 2^31 - 1 for a chunk length.
    // The 16-bit case replaces the interlace byte with 1, which is Adam7.
    const std::vector<Case> cases = {
        {"damaged pixel data checksum", pngOf(header, {withFlippedByte(idat, 12), end})},
        {"damaged palette checksum",
         pngOf(paletteHeader, {withFlippedByte(palette, 10), pngChunk("IDAT", paletteData), end})},
        {"pixel data a row short", pngOf(header, {pngChunk("IDAT", zlibOf(scanlines(kW, kH - 1))), end})},
        {"pixel data a byte short",
         pngOf(header, {pngChunk("IDAT", zlibOf(scanlines(kW, kH).chopped(1))), end})},
        {"pixel data a row long", pngOf(header, {pngChunk("IDAT", zlibOf(scanlines(kW, kH + 1))), end})},
        {"pixel data a byte long", pngOf(header, {pngChunk("IDAT", zlibOf(scanlines(kW, kH) + 'x')), end})},
        {"no pixel data", pngOf(header, {end})},
        {"empty pixel data", pngOf(header, {pngChunk("IDAT", {}), end})},
        {"damaged deflate stream", pngOf(header, {pngChunk("IDAT", badStream), end})},
        {"wrong Adler-32", pngOf(header, {pngChunk("IDAT", badAdler), end})},
        {"unknown filter type", pngOf(header, {pngChunk("IDAT", zlibOf(scanlines(kW, kH, 5))), end})},
        {"palette picture without a palette", pngOf(paletteHeader, {pngChunk("IDAT", paletteData), end})},
        {"palette after the pixel data", pngOf(paletteHeader, {pngChunk("IDAT", paletteData), palette, end})},
        {"palette of a wrong length",
         pngOf(paletteHeader, {pngChunk("PLTE", QByteArray(31, 'p')), pngChunk("IDAT", paletteData), end})},
        {"two palettes", pngOf(paletteHeader, {palette, palette, pngChunk("IDAT", paletteData), end})},
        {"unknown critical chunk", pngOf(header, {pngChunk("ABCD", "x"), idat, end})},
        {"IEND before the pixel data", pngOf(header, {end, idat})},
        {"second header", pngOf(header, {pngChunk("IHDR", header), idat, end})},
        {"chunk name not letters", pngOf(header, {pngChunk("a1cd", "x"), idat, end})},
        {"chunk length past the end", pngOf(header, {bigEndian32(1000) + idat.mid(4), end})},
        {"chunk length over 2^31", pngOf(header, {bigEndian32(0x80000010) + idat.mid(4), end})},
        {"header not first", QByteArray("\x89PNG\r\n\x1a\n", 8) + idat + pngChunk("IHDR", header) + end},
        {"header of a wrong length",
         QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header + 'x') + idat},
        {"zero width", pngOf(headerData(0, kH), {idat, end})},
        {"zero height", pngOf(headerData(kW, 0), {idat, end})},
        {"width near 2^32", pngOf(headerData(0xFFFFFFFF, 1), {idat, end})},
        {"within the pixel limit, a few bytes of data", pngOf(headerData(10000, 10000), {idat, end})},
        {"interlaced 16-bit within the pixel limit, a few bytes of data",
         pngOf(headerData(10000, 10000, 16).chopped(1) + '\1', {idat, end})},
        {"over the pixel limit", pngOf(headerData(100000, 100000), {idat, end})},
        {"RGB at 4 bits", pngOf(headerData(kW, kH, 4), {idat, end})},
        {"unknown colour type", pngOf(headerData(kW, kH, 8, 5), {idat, end})},
        {"unknown interlace method", pngOf(headerData(kW, kH).chopped(1) + '\2', {idat, end})},
    };
    for (const Case &c : cases) {
        try {
            decodePng(c.file);
            ADD_FAILURE() << c.name << ": read";
        } catch (const CodecError &e) {
            // Every refusal must carry a message that starts with the same phrase.
            EXPECT_TRUE(QByteArray(e.what()).startsWith("The PNG picture ")) << c.name << ": " << e.what();
        }
        EXPECT_THROW(checkPng(c.file), CodecError) << c.name;
    }
    const QByteArray good = pngOf(header, {idat, end});
    ASSERT_EQ(decodePng(good).width(), kW);
    EXPECT_NO_THROW(checkPng(good));
    for (qsizetype size = 0; size < good.size(); ++size) {
        // decodePng needs nothing after the pixel data, so only cuts before the IEND chunk must
        // fail. checkPng must fail at every cut.
        if (size < good.size() - end.size()) {
            EXPECT_THROW(decodePng(good.first(size)), CodecError) << "cut at " << size;
        }
        EXPECT_THROW(checkPng(good.first(size)), CodecError) << "cut at " << size;
    }
}

// A picture whose decode would take more than 512 MiB is refused before that memory is taken, saying so.
// 16-bit samples are read a row at a time straight to 8 bits, so they cost no more than 8-bit ones.
TEST(Png, PicturesOverTheMemoryLimitAreRefusedByName) {
    // 11585² = 134,212,225 pixels. 896 MiB equals 7 bytes for each of them, for example 4 bytes of
    // 8-bit RGBA plus 3 of the BGR result. Interlaced 16-bit RGBA gives the same figure.
    constexpr uint32_t kSide = 11585;                                       // just under the pixel limit
    // 1100 KiB of 'x' is not a valid zlib stream. Cases within the limit must therefore fail on
    // their pixel data, with no mention of memory.
    const QByteArray data = pngChunk("IDAT", QByteArray(1100 * 1024, 'x')); // enough bytes to fill it
    const QByteArray end = pngChunk("IEND", {});
    struct Case {
        const char *name;
        QByteArray header;
        const char *message; // nullptr: within the limit, and refused for its pixel data only
    };
    const QByteArray rgba16 = headerData(kSide, kSide, 16, PNG_COLOR_TYPE_RGBA);
    const std::vector<Case> cases = {
        {"RGBA at 8 bits", headerData(kSide, kSide, 8, PNG_COLOR_TYPE_RGBA),
         "The PNG picture would take 896 MiB of memory to open; pictures may take 512 MiB at most."},
        {"interlaced RGBA at 16 bits", rgba16.chopped(1) + '\1',
         "The PNG picture would take 896 MiB of memory to open; pictures may take 512 MiB at most."},
        {"RGBA at 16 bits", rgba16, nullptr},
        {"RGB at 8 bits", headerData(kSide, kSide), nullptr},
    };
    for (const Case &c : cases) {
        try {
            decodePng(pngOf(c.header, {data, end}));
            ADD_FAILURE() << c.name << ": read";
        } catch (const CodecError &e) {
            if (c.message)
                EXPECT_STREQ(e.what(), c.message) << c.name;
            else
                EXPECT_EQ(QByteArray(e.what()).indexOf("memory"), -1) << c.name << ": " << e.what();
        }
    }
}

QByteArray pngWithHeader(uint32_t width, uint32_t height) {
    // The signature and the IHDR length of 13 share the first literal. The body is 8-bit RGB
    // (colour type 2) with zero methods, and the CRC covers its 17 type and data bytes. No IDAT or
    // IEND follows.
    QByteArray chunk("IHDR");
    chunk.resize(4 + 13);
    qToBigEndian(width, chunk.data() + 4);
    qToBigEndian(height, chunk.data() + 8);
    chunk[12] = 8, chunk[13] = 2, chunk[14] = 0, chunk[15] = 0, chunk[16] = 0;
    QByteArray file("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    file += chunk;
    char crc[4];
    qToBigEndian(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), 17)), crc);
    return file + QByteArray(crc, 4);
}

TEST(Png, DamagedAndForeignBytesAreErrors) {
    const QByteArray good = encodePng(pattern(64, 64));
    QByteArray badCrc = good;
    // Offset 20 is the first byte of the height: 8 signature bytes, 4 length, 4 type, then 4 of
    // width. Flipping a bit makes the IHDR CRC fail.
    badCrc[20] = char(badCrc[20] ^ 1); // inside IHDR
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"GIF", gifBytes()},
        {"garbage", garbage()},
        {"JPEG", encodeJpeg(pattern(8, 8), 85)},
        {"signature only", good.first(8)},
        {"cut inside the header", good.first(20)},
        {"cut inside the pixel data", good.first(good.size() / 2)},
        {"damaged header checksum", badCrc},
        {"header without pixel data", pngWithHeader(10, 10)},
        {"dimensions over the pixel limit", pngWithHeader(100000, 100000)},
    };
    for (const Case &c : cases)
        EXPECT_THROW(decodePng(c.bytes), CodecError) << c.name;
}

// ---- JPEG ----

int largestDifference(const Bitmap &a, const Bitmap &b) {
    // Compares stride × height bytes, padding included. b must have the same size and stride as a,
    // which callers assert before calling.
    int largest = 0;
    for (qsizetype i = 0; i < a.stride() * a.height(); ++i)
        largest = std::max(largest, std::abs(int(a.bits()[i]) - int(b.bits()[i])));
    return largest;
}

TEST(Jpeg, RoundTripIsCloseAtQuality100) {
    const Bitmap picture = gradient(97, 61);
    // 97 × 61 is not a multiple of 8 or 16, so the JPEG blocks at the right and bottom edges are
    // partial.
    const Bitmap decoded = decodeJpeg(encodeJpeg(picture, 100));
    ASSERT_EQ(decoded.width(), 97);
    ASSERT_EQ(decoded.height(), 61);
    EXPECT_LE(largestDifference(picture, decoded), 4);
}

TEST(Jpeg, LowerQualityGivesSmallerFiles) {
    const Bitmap picture = pattern(200, 150);
    // pattern is noisy, so the file size follows quality closely.
    const qsizetype best = encodeJpeg(picture, 100).size();
    const qsizetype usual = encodeJpeg(picture, 85).size();
    EXPECT_LT(usual, best);
    EXPECT_LT(encodeJpeg(picture, 10).size(), usual);
    EXPECT_EQ(encodeJpeg(picture, 0).size(), encodeJpeg(picture, 1).size()); // clamped to 1..100
}

// A grey JPEG, written with plain libjpeg: a horizontal ramp.
QByteArray greyJpeg(int width, int height) {
    // Uses libjpeg's standard error manager. A width of 1 would divide by zero in the ramp below.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer. The bytes are copied into a QByteArray and the
    // buffer is freed after compression ends.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        row[size_t(x)] = uint8_t(x * 255 / (width - 1));
    while (info.next_scanline < info.image_height) {
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

TEST(Jpeg, GreyIsExpandedToEqualChannels) {
    const Bitmap decoded = decodeJpeg(greyJpeg(64, 8));
    ASSERT_EQ(decoded.width(), 64);
    // Samples the middle row. For x = 31 the ramp gives 7905 / 63 = 125, and the decoded value may
    // differ by 2.
    for (int x : {0, 31, 63}) {
        const Bgr p = pixelAt(decoded, x, 4);
        EXPECT_EQ(p.b, p.g);
        EXPECT_EQ(p.g, p.r);
        EXPECT_NEAR(p.g, x * 255 / 63, 2);
    }
}

TEST(Jpeg, ForeignBytesAreErrors) {
    const QByteArray jpeg = encodeJpeg(pattern(32, 32), 85);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"GIF", gifBytes()},
        {"garbage", garbage()},
        {"PNG", encodePng(pattern(8, 8))},
        {"start of image only", jpeg.first(2)},
        {"cut inside the header", jpeg.first(100)},
    };
    for (const Case &c : cases) {
        // checkJpeg must refuse everything that decodeJpeg refuses.
        EXPECT_THROW(decodeJpeg(c.bytes), CodecError) << c.name;
        EXPECT_THROW(checkJpeg(c.bytes), CodecError) << c.name;
    }
}

// A file cut anywhere after its scan header would come out with grey rows: refused like a cut PNG.
TEST(Jpeg, CutPixelDataIsAnError) {
    const QByteArray jpeg = encodeJpeg(pattern(64, 64), 85);
    // FF DA is the JPEG start-of-scan marker. The cuts below all fall after it, the last dropping
    // only the final two bytes.
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);
    for (qsizetype cut : {scan + 20, jpeg.size() / 2, jpeg.size() * 2 / 3, jpeg.size() - 2}) {
        for (bool whole : {true, false}) {
            try {
                // Casting decodeJpeg's result to void gives both branches of the conditional the
                // same type.
                whole ? void(decodeJpeg(jpeg.first(cut))) : checkJpeg(jpeg.first(cut));
                ADD_FAILURE() << "a file cut at " << cut << " of " << jpeg.size() << " was read";
            } catch (const CodecError &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Premature end")) << e.what();
            }
        }
    }
    EXPECT_EQ(decodeJpeg(jpeg).width(), 64);
    EXPECT_NO_THROW(checkJpeg(jpeg));
    EXPECT_NO_THROW(checkJpeg(greyJpeg(64, 8)));
}

// The frame header's size, width and height, rewritten; the pixel data stays that of the picture.
QByteArray withFrameSize(QByteArray jpeg, uint16_t width, uint16_t height, char frameKind = '\xC0') {
    // Finds the first baseline frame marker FF C0. Its segment holds the length, then precision,
    // then height at +5 and width at +7, both big-endian. frameKind overwrites the marker's second
    // byte: C2 marks the frame progressive.
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    EXPECT_GT(frame, 0);
    jpeg[frame + 1] = frameKind;
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// A header that claims far more pixels than the data holds is refused by the check without decoding that
// many; a progressive picture, whose coefficients libjpeg keeps whole, is refused when they would pass the
// memory limit.
TEST(Jpeg, HeadersThatClaimTooMuchAreRefused) {
    // 8192 × 16384 = 134,217,728 pixels. 768 MiB equals those pixels × 3 components × 2 bytes per
    // coefficient. 1152 MiB adds 384 MiB: 3 bytes per pixel of decoded output.
    const QByteArray small = encodeJpeg(pattern(16, 16), 95); // full-size colour: three equal components
    EXPECT_THROW(checkJpeg(withFrameSize(small, 8192, 16384)), CodecError);
    const QByteArray progressive = withFrameSize(small, 16384, 8192, '\xC2');
    for (bool whole : {true, false}) {
        try {
            whole ? void(decodeJpeg(progressive)) : checkJpeg(progressive);
            ADD_FAILURE() << "read";
        } catch (const CodecError &e) {
            EXPECT_STREQ(e.what(), whole ? "The JPEG picture would take 1152 MiB of memory to open; pictures "
                                           "may take 512 MiB at most."
                                         : "The JPEG picture would take 768 MiB of memory to open; pictures "
                                           "may take 512 MiB at most.");
        }
    }
}

// A preview decode: the smallest number of eighths that still covers what fits into the box.
TEST(Jpeg, DecodesToCoverAPreviewBox) {
    const struct {
        int width, height, boxWidth, boxHeight, expectWidth, expectHeight;
    } cases[] = {
        {1600, 1200, 428, 306, 600, 450}, // fits at 408 x 306: 2/8 would be 400 x 300, so 3/8
        {800, 600, 428, 306, 500, 375},   // fits at 408 x 306: 5/8
        {40, 30, 428, 306, 40, 30},       // smaller than the box: whole
        {300, 2400, 428, 306, 75, 600},   // tall: fits at 38 x 306, 2/8
        {1001, 999, 100, 100, 126, 125},  // 1/8, rounded up
    };
    // Each case encodes a gradient at quality 90 and compares the reduced size with the expected
    // width and height.
    for (const auto &c : cases) {
        const QByteArray jpeg = encodeJpeg(gradient(c.width, c.height), 90);
        const Bitmap preview = decodeJpegToCover(jpeg, c.boxWidth, c.boxHeight);
        EXPECT_EQ(preview.width(), c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(preview.height(), c.expectHeight) << c.width << "x" << c.height;
    }
}

TEST(Jpeg, ReducedDecodeKeepsTheColoursAndRefusesDamage) {
    // The left half has green 200 and the right half 90; blue and red are flat.
    Bitmap flat(640, 480);
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            uint8_t *p = flat.row(y) + x * 3;
            p[0] = 40;
            p[1] = x < 320 ? 200 : 90;
            p[2] = 150;
        }
    const QByteArray jpeg = encodeJpeg(flat, 95);
    // 80 × 60 is exactly 1/8 of 640 × 480. x = 10 and x = 70 lie well inside each half, away from
    // the edge where the halves blur together.
    const Bitmap preview = decodeJpegToCover(jpeg, 80, 60);
    ASSERT_EQ(preview.width(), 80);
    EXPECT_LE(std::abs(pixelAt(preview, 10, 30).g - 200), 3);
    EXPECT_LE(std::abs(pixelAt(preview, 70, 30).g - 90), 3);
    // Reduced decoding must still refuse a cut file, garbage and empty input.
    EXPECT_THROW(decodeJpegToCover(jpeg.first(jpeg.size() / 2), 80, 60), CodecError);
    EXPECT_THROW(decodeJpegToCover(garbage(), 80, 60), CodecError);
    EXPECT_THROW(decodeJpegToCover(QByteArray(), 80, 60), CodecError);
}

} // namespace
