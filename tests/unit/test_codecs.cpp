#include "ImageCodecs.h"

#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <optional>
#include <png.h>
#include <zlib.h>

namespace {

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr &) const = default;
};

void PrintTo(const Bgr &p, std::ostream *os) {
    *os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ")";
}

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
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t(128 + (x - y) / 4);
        }
    return bitmap;
}

QByteArray gifBytes() {
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9',  'a',  1,    0,    1,    0, 0x80, 0,
                                        0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0x2C, 0,    0, 0,    0,
                                        1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0, 0x3B};
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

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
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

struct BmpFile {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    std::vector<uint32_t> masks; // inside a larger header, or after a 40-byte one
    QByteArray pixels;           // the rows as stored, padding included

    QByteArray build() const {
        const qsizetype headerEnd = 14 + std::max<qsizetype>(infoSize, 40 + 4 * qsizetype(masks.size()));
        QByteArray file(headerEnd, '\0');
        file[0] = 'B';
        file[1] = 'M';
        putLe(file, 2, uint32_t(headerEnd + pixels.size()), 4);
        putLe(file, 10, uint32_t(headerEnd), 4);
        putLe(file, 14, infoSize, 4);
        putLe(file, 18, uint32_t(width), 4);
        putLe(file, 22, uint32_t(height), 4);
        putLe(file, 26, 1, 2);
        putLe(file, 28, bits, 2);
        putLe(file, 30, compression, 4);
        for (size_t i = 0; i < masks.size(); ++i)
            putLe(file, 54 + 4 * qsizetype(i), masks[i], 4);
        return file + pixels;
    }
};

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// 3 x 2, stored bottom-up: the bottom row is blue, green, red; the top row black, grey, white.
BmpFile bmp24() {
    BmpFile bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.pixels = bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}) +      // bottom row, 3 bytes of padding
                 bytes({0, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 0}); // top row
    return bmp;
}

const Bgr kBlue{255, 0, 0}, kGreen{0, 255, 0}, kRed{0, 0, 255}, kBlack{0, 0, 0}, kGrey{128, 128, 128},
    kWhite{255, 255, 255};

std::vector<Bgr> allPixels(const Bitmap &bitmap) {
    std::vector<Bgr> out;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            out.push_back(pixelAt(bitmap, x, y));
    return out;
}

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
    QByteArray row(8, '\0');
    row[blue] = char(0), row[green] = char(100), row[red] = char(200), row[alpha] = char(128);
    row[4 + green] = char(255); // alpha 0
    return row;
}

TEST(Bmp, Reads32BitAndFlattensMeaningfulAlphaOntoWhite) {
    const Bgr orangeOnWhite{127, 177, 227}; // c * a / 255 + 255 - a, rounded
    struct Case {
        const char *name;
        BmpFile bmp;
    };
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
    BmpFile bmp{2, 1, 32, 0, 40, {}, bytes({10, 20, 30, 0, 40, 50, 60, 0})};
    EXPECT_EQ(allPixels(decodeBmp(bmp.build())), (std::vector<Bgr>{{10, 20, 30}, {40, 50, 60}}));
    // Without an alpha mask the fourth byte is padding, whatever it holds.
    bmp = {2, 1, 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, bytes({10, 20, 30, 7, 40, 50, 60, 9})};
    EXPECT_EQ(allPixels(decodeBmp(bmp.build())), (std::vector<Bgr>{{10, 20, 30}, {40, 50, 60}}));
}

TEST(Bmp, WritesBottomUp24BitWithPaddedRows) {
    const Bitmap picture = pattern(3, 2);
    const QByteArray file = encodeBmp(picture);
    ASSERT_EQ(file.size(), 54 + 2 * 12);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(file.constData() + 2), uint32_t(file.size()));
    EXPECT_EQ(qFromLittleEndian<int32_t>(file.constData() + 22), 2);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(file.constData() + 28), 24);
    EXPECT_EQ(file.mid(54, 9), QByteArray(reinterpret_cast<const char *>(picture.row(1)), 9));
    EXPECT_EQ(file.mid(63, 3), QByteArray(3, '\0'));
}

TEST(Bmp, RoundTripsExactly) {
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
        for (qsizetype size = 0; size < file.size() - padding; ++size)
            EXPECT_THROW(decodeBmp(QByteArrayView(file).first(size)), CodecError) << "cut at " << size;
        EXPECT_NO_THROW(decodeBmp(QByteArrayView(file).first(file.size() - padding)));
    }
}

TEST(Bmp, MalformedHeadersAreErrors) {
    const auto withField = [](qsizetype at, uint32_t value, int size = 4) {
        QByteArray file = bmp24().build();
        putLe(file, at, value, size);
        return file;
    };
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
    const BmpFile bmp{1, 1, 32, 3, 40, {0xF800, 0x07E0, 0x001F}, QByteArray(4, 0)};
    EXPECT_THROW(decodeBmp(bmp.build()), CodecError);
}

TEST(Codecs, EmptyPicturesAreNotEncoded) {
    EXPECT_THROW(encodeBmp(Bitmap()), CodecError);
    EXPECT_THROW(encodePng(Bitmap()), CodecError);
    EXPECT_THROW(encodeJpeg(Bitmap(), 85), CodecError);
}

// ---- PNG ----

struct PngLayout {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::vector<uint8_t>> rows = {}; // packed as the file stores them
    std::vector<png_color> palette = {};
    std::vector<uint8_t> paletteAlpha = {};
    std::optional<png_color_16> transparentColour = {};
};

void appendToByteArray(png_structp png, png_bytep data, size_t size) {
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Written with plain libpng, independent of the code under test.
QByteArray libpngFile(const PngLayout &layout) {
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
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto &row : layout.rows)
        rows.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> big16(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v & 0xFF)});
    return out;
}

// Pictures of 4 MB and more live in memory mapped apart from the heap.
TEST(Bitmap, NewPicturesAreBlackAndCopiesEqualAtAnySize) {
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

QByteArray pngWithHeader(uint32_t width, uint32_t height) {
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
    int largest = 0;
    for (qsizetype i = 0; i < a.stride() * a.height(); ++i)
        largest = std::max(largest, std::abs(int(a.bits()[i]) - int(b.bits()[i])));
    return largest;
}

TEST(Jpeg, RoundTripIsCloseAtQuality100) {
    const Bitmap picture = gradient(97, 61);
    const Bitmap decoded = decodeJpeg(encodeJpeg(picture, 100));
    ASSERT_EQ(decoded.width(), 97);
    ASSERT_EQ(decoded.height(), 61);
    EXPECT_LE(largestDifference(picture, decoded), 4);
}

TEST(Jpeg, LowerQualityGivesSmallerFiles) {
    const Bitmap picture = pattern(200, 150);
    const qsizetype best = encodeJpeg(picture, 100).size();
    const qsizetype usual = encodeJpeg(picture, 85).size();
    EXPECT_LT(usual, best);
    EXPECT_LT(encodeJpeg(picture, 10).size(), usual);
    EXPECT_EQ(encodeJpeg(picture, 0).size(), encodeJpeg(picture, 1).size()); // clamped to 1..100
}

// A grey JPEG, written with plain libjpeg: a horizontal ramp.
QByteArray greyJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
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
    for (const Case &c : cases)
        EXPECT_THROW(decodeJpeg(c.bytes), CodecError) << c.name;
}

// A file cut anywhere after its scan header would come out with grey rows: refused like a cut PNG.
TEST(Jpeg, CutPixelDataIsAnError) {
    const QByteArray jpeg = encodeJpeg(pattern(64, 64), 85);
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    ASSERT_GT(scan, 0);
    for (qsizetype cut : {scan + 20, jpeg.size() * 2 / 3, jpeg.size() - 2}) {
        try {
            decodeJpeg(jpeg.first(cut));
            ADD_FAILURE() << "a file cut at " << cut << " of " << jpeg.size() << " was read";
        } catch (const CodecError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Premature end")) << e.what();
        }
    }
    EXPECT_EQ(decodeJpeg(jpeg).width(), 64);
}

// A preview decode: the smallest number of eighths that still covers what fits into the box.
TEST(Jpeg, DecodesToCoverAPreviewBox) {
    const struct {
        int width, height, boxWidth, boxHeight, expectWidth, expectHeight;
    } cases[] = {
        {1600, 1200, 428, 306, 600, 450},  // fits at 408 x 306: 2/8 would be 400 x 300, so 3/8
        {800, 600, 428, 306, 500, 375},    // fits at 408 x 306: 5/8
        {40, 30, 428, 306, 40, 30},        // smaller than the box: whole
        {300, 2400, 428, 306, 75, 600},    // tall: fits at 38 x 306, 2/8
        {1001, 999, 100, 100, 126, 125},   // 1/8, rounded up
    };
    for (const auto &c : cases) {
        const QByteArray jpeg = encodeJpeg(gradient(c.width, c.height), 90);
        const Bitmap preview = decodeJpegToCover(jpeg, c.boxWidth, c.boxHeight);
        EXPECT_EQ(preview.width(), c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(preview.height(), c.expectHeight) << c.width << "x" << c.height;
    }
}

TEST(Jpeg, ReducedDecodeKeepsTheColoursAndRefusesDamage) {
    Bitmap flat(640, 480);
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            uint8_t *p = flat.row(y) + x * 3;
            p[0] = 40;
            p[1] = x < 320 ? 200 : 90;
            p[2] = 150;
        }
    const QByteArray jpeg = encodeJpeg(flat, 95);
    const Bitmap preview = decodeJpegToCover(jpeg, 80, 60);
    ASSERT_EQ(preview.width(), 80);
    EXPECT_LE(std::abs(pixelAt(preview, 10, 30).g - 200), 3);
    EXPECT_LE(std::abs(pixelAt(preview, 70, 30).g - 90), 3);
    EXPECT_THROW(decodeJpegToCover(jpeg.first(jpeg.size() / 2), 80, 60), CodecError);
    EXPECT_THROW(decodeJpegToCover(garbage(), 80, 60), CodecError);
    EXPECT_THROW(decodeJpegToCover(QByteArray(), 80, 60), CodecError);
}

} // namespace
