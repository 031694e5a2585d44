#include "imaging/Resample.h"
#include "imaging/ResamplePaths.h"

#include <cmath>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A one-row picture from per-channel lists (blue, green, red).
Bitmap singleRow(const std::vector<int> &blue, const std::vector<int> &green, const std::vector<int> &red) {
    Bitmap bitmap(int(blue.size()), 1);
    for (int x = 0; x < bitmap.width(); ++x) {
        bitmap.row(0)[x * 3] = uint8_t(blue[x]);
        bitmap.row(0)[x * 3 + 1] = uint8_t(green[x]);
        bitmap.row(0)[x * 3 + 2] = uint8_t(red[x]);
    }
    return bitmap;
}

std::vector<int> channel(const Bitmap &bitmap, int channel) {
    std::vector<int> values;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            values.push_back(bitmap.row(y)[x * 3 + channel]);
    return values;
}

Bitmap randomPicture(int width, int height, unsigned seed) {
    Bitmap bitmap(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < height; ++y)
        for (qsizetype b = 0; b < bitmap.stride(); ++b)
            bitmap.row(y)[b] = uint8_t(byte(random));
    return bitmap;
}

Bitmap stretched(const Bitmap &src, int width, int height, FilterFunction filter = mitchellFilter) {
    Bitmap dst(width, height);
    stretch(src, dst, filter, kMitchellSupport);
    return dst;
}

Bitmap stretchedOn(ResamplePath path, const Bitmap &src, int width, int height, FilterFunction filter) {
    Bitmap dst(width, height);
    stretchOn(path, src, dst, filter, kMitchellSupport);
    return dst;
}

// Weight 1/2 at distance 0 only: a pass halves every byte, so rounding of halves shows.
float half(float x) {
    return x == 0.0f ? 0.5f : 0.0f;
}
// Weight 3 at distance 0 only: sums leave the byte range.
float triple(float x) {
    return x == 0.0f ? 3.0f : 0.0f;
}
// A negative weight at distance 0 and a positive one beside it.
float sharp(float x) {
    return x == 0.0f ? -1.0f : (x == 1.0f || x == -1.0f) ? 1.0f : 0.0f;
}

} // namespace

TEST(MitchellFilter, KnotValuesAndSupport) {
    const struct {
        float x, weight;
    } cases[] = {{0.0f, 8.0f / 9.0f},
                 {1.0f, 1.0f / 18.0f},
                 {-1.0f, 1.0f / 18.0f},
                 {1.0f / 3.0f, 115.0f / 162.0f},
                 {-4.0f / 3.0f, -8.0f / 243.0f}};
    for (const auto &c : cases)
        EXPECT_NEAR(mitchellFilter(c.x), c.weight, 1e-6f) << c.x;
    EXPECT_EQ(mitchellFilter(2.0f), 0.0f);
    EXPECT_EQ(mitchellFilter(-7.5f), 0.0f);
}

// An independent single-precision evaluation: a squared, then cubed, then each power times its factor. Over
// the support on a fine grid and at the distances the usual scalings meet, the filter gives the same floats:
// ((7a)a)a instead of 7(a*a*a) differs in the last bit at some of them.
TEST(MitchellFilter, SameFloatsAsTheFormulaReads) {
    const auto reference = [](float x) {
        const float a = std::fabs(x);
        const float a2 = a * a;
        const float a3 = a2 * a;
        if (a < 1.0f)
            return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
        if (a < 2.0f)
            return (-(7.0f / 3.0f) * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
        return 0.0f;
    };
    int compared = 0;
    for (int i = -16384; i <= 16384; ++i) {
        const float x = float(i) / 8192.0f;
        ASSERT_EQ(mitchellFilter(x), reference(x)) << x;
        ++compared;
    }
    // The distances the scalings for upload meet: a 4000 x 3000 photo to 800 x 600, and a 1000 x 30000 page
    // to 333 x 9999 (width 800 would make it 24000 high, capped).
    const struct { int from, to; } axes[] = {{4000, 800}, {3000, 600}, {1000, 333}, {30000, 9999}};
    for (const auto &axis : axes) {
        const float stretch = float(axis.from) / float(axis.to);
        for (int j = 0; j < axis.to; ++j) {
            const float centre = float(j) * stretch;
            for (int k = int(std::floor(centre - 2.0f * stretch));
                 k <= int(std::ceil(centre + 2.0f * stretch)); ++k) {
                const float x = (centre - float(k)) / stretch;
                ASSERT_EQ(mitchellFilter(x), reference(x)) << x << " on " << axis.from << " -> " << axis.to;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 200000);
}

TEST(Stretch, OnePixelStaysItself) {
    // Every tap of a one-pixel axis reflects back onto the pixel; the weights sum to one.
    const Bitmap dst = stretched(singleRow({0}, {128}, {255}), 1, 1);
    EXPECT_EQ(dst, singleRow({0}, {128}, {255}));
}

TEST(Stretch, EnlargesTwoPixelsToFourByHand) {
    // Scale 3: centres 0, 1/3, 2/3, 1. Taps below 0 mirror to -j, taps past the end to 2 * 2 - j - 1, so the
    // right edge repeats its pixel. In 486ths, pixel 0 / pixel 1: column 0 weighs 432 / 54 (f(0), 2 f(1)),
    // column 1 345 / 141, column 2 168 / 318, column 3 27 / 459.
    const Bitmap dst = stretched(singleRow({0, 255}, {255, 0}, {90, 90}), 4, 1);
    EXPECT_EQ(channel(dst, 0), (std::vector<int>{28, 74, 167, 241}));
    EXPECT_EQ(channel(dst, 1), (std::vector<int>{227, 181, 88, 14}));
    EXPECT_EQ(channel(dst, 2), (std::vector<int>{90, 90, 90, 90}));
}

TEST(Stretch, ShrinksFourPixelsToTwoByHand) {
    // Scale 1/3, stretch 3: taps weigh f((c - j) / 3) / 3. In 1458ths, pixels 0..3 get 432, 690, 314, 22 for
    // column 0 (centre 0, taps -5..5) and 11, 168, 502, 777 for column 1 (centre 3, taps -2..8; tap 8 mirrors
    // to -1 and once more to 1).
    const Bitmap row = stretched(singleRow({255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 255}), 2, 1);
    EXPECT_EQ(channel(row, 0), (std::vector<int>{76, 2}));
    EXPECT_EQ(channel(row, 1), (std::vector<int>{121, 29}));
    EXPECT_EQ(channel(row, 2), (std::vector<int>{4, 136}));

    // The vertical pass uses the same weights down a column.
    Bitmap column(1, 4);
    column.row(0)[0] = 255;
    column.row(1)[1] = 255;
    const Bitmap down = stretched(column, 1, 2);
    EXPECT_EQ(channel(down, 0), (std::vector<int>{76, 2}));
    EXPECT_EQ(channel(down, 1), (std::vector<int>{121, 29}));
}

TEST(Stretch, RoundsHalvesToEvenAndClampsEachPass) {
    // Each pass halves: 5 -> 2.5 -> 2 -> 1 (away from zero would give 3 -> 1.5 -> 2); 7 -> 3.5 -> 4 -> 2;
    // 13 -> 6.5 -> 6 -> 3.
    for (ResamplePath path : {ResamplePath::Scalar, ResamplePath::Vector}) {
        if (!resamplePathAvailable(path))
            continue;
        EXPECT_EQ(stretchedOn(path, singleRow({5}, {7}, {13}), 1, 1, half), singleRow({1}, {2}, {3}));
        EXPECT_EQ(stretchedOn(path, singleRow({90}, {0}, {1}), 1, 1, triple), singleRow({255}, {0}, {9}));
        // Column 0 sums tap -1 (mirrored onto pixel 1), -pixel 0 and pixel 1; column 1 pixel 0, -pixel 1 and
        // tap 2 (mirrored onto pixel 1).
        const Bitmap sharpened = stretchedOn(path, singleRow({200, 10}, {10, 200}, {0, 0}), 2, 1, sharp);
        EXPECT_EQ(channel(sharpened, 0), (std::vector<int>{0, 200}));
        EXPECT_EQ(channel(sharpened, 1), (std::vector<int>{255, 10}));
    }
}

TEST(Stretch, ShortAxesStayInsideTheSource) {
    // Ten pixels to two reaches 30 pixels either side: taps reflect more than once.
    const Bitmap src = randomPicture(10, 3, 7);
    const Bitmap dst = stretched(src, 2, 9);
    EXPECT_EQ(dst.width(), 2);
    EXPECT_EQ(dst.height(), 9);
    const Bitmap one = stretched(singleRow({40}, {50}, {60}), 5, 3);
    EXPECT_EQ(channel(one, 0), std::vector<int>(15, 40));
}

TEST(Stretch, RefusesPicturesItCannotScale) {
    Bitmap dst(4, 4);
    try {
        stretch(Bitmap(), dst, mitchellFilter, kMitchellSupport);
        FAIL() << "empty source accepted";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Source bitmap too small");
    }
    Bitmap empty;
    EXPECT_THROW(stretch(randomPicture(4, 4, 1), empty, mitchellFilter, kMitchellSupport),
                 std::runtime_error);
    // One row from five: the vertical scale is 0.
    Bitmap flat(4, 1);
    EXPECT_THROW(stretch(randomPicture(4, 5, 1), flat, mitchellFilter, kMitchellSupport), std::runtime_error);
}

TEST(Stretch, VectorPathGivesTheScalarBytes) {
    if (!resamplePathAvailable(ResamplePath::Vector))
        GTEST_SKIP() << "no vector path on this processor";
    struct Case {
        int sw, sh, dw, dh;
    };
    // Odd sizes leave tails after every block of eight rows and every run of vector lanes.
    const Case cases[] = {{37, 29, 11, 7},  {37, 29, 101, 83}, {1, 1, 9, 9},      {50, 3, 17, 2},
                          {3, 50, 2, 17},   {203, 17, 77, 41}, {16, 16, 16, 16},  {9, 8, 300, 23},
                          {640, 9, 123, 5}, {1, 13, 7, 29},    {1001, 37, 203, 9}};
    unsigned seed = 1;
    for (const Case &c : cases) {
        const Bitmap src = randomPicture(c.sw, c.sh, seed++);
        for (FilterFunction filter : {mitchellFilter, half, sharp}) {
            const Bitmap scalar = stretchedOn(ResamplePath::Scalar, src, c.dw, c.dh, filter);
            const Bitmap vector = stretchedOn(ResamplePath::Vector, src, c.dw, c.dh, filter);
            EXPECT_TRUE(scalar == vector) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        }
    }
}

TEST(ResizeToFit, SizesFollowTheWidthAndTheHeightCap) {
    struct Case {
        int sw, sh, maxWidth, maxHeight, tw, th;
    };
    const Case cases[] = {
        {4000, 3000, 800, 9999, 800, 600},   // the usual shrink
        {1000, 30000, 800, 9999, 333, 9999}, // 800 x 24000 capped
        {801, 601, 800, 9999, 800, 600},     // height truncated
        {100, 50, 300, 9999, 300, 150},      // enlarged
        {100, 100, 64, 32, 32, 32},          // width follows the cap
    };
    for (const Case &c : cases) {
        Bitmap dst;
        resizeToFit(Bitmap(c.sw, c.sh), dst, c.maxWidth, c.maxHeight);
        EXPECT_EQ(dst.width(), c.tw) << c.sw << "x" << c.sh;
        EXPECT_EQ(dst.height(), c.th) << c.sw << "x" << c.sh;
    }
}

TEST(ResizeToFit, ScalesWithTheMitchellFilter) {
    const Bitmap src = randomPicture(41, 23, 3);
    Bitmap dst;
    resizeToFit(src, dst, 20, 9999);
    EXPECT_EQ(dst, stretched(src, 20, 11));
}

TEST(ResizeToFit, RefusesEmptyTargets) {
    Bitmap dst;
    EXPECT_THROW(resizeToFit(Bitmap(1000, 1), dst, 800, 9999), std::runtime_error); // height 0
    EXPECT_THROW(resizeToFit(Bitmap(1, 30000), dst, 800, 0), std::runtime_error);
    EXPECT_THROW(resizeToFit(Bitmap(), dst, 800, 9999), std::runtime_error);
}
