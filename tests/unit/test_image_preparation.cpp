/*
 * Checks processResize, which rewrites an image's bytes and type extension in place before upload.
 * It may scale the picture to a chosen width, convert it to JPEG at the chosen quality, and encode
 * it once more at 85 when the result is larger than the chosen size limit. Every case runs through
 * prepare, which records the status texts and prompter messages. A finished run shows both status
 * texts, while an early return leaves only the first. Expected bytes are built with the public
 * codec and resize helpers, so results are compared byte for byte.
 */
#include "imaging/ImagePreparation.h"

#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "imaging/ImageCodecs.h"
#include "imaging/Resample.h"
#include "platform/StatusLine.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const QString kOptimizing = QStringLiteral("Optimizing image size for upload...");
const QString kProcessed = QStringLiteral("image processed");

// Records every status text in order and, for each event-processing call, how many texts had been
// set by then; prepare uses that count to check the ordering.
class RecordingStatus : public StatusLine {
public:
    void setStatus(const QString &text) override { texts.append(text); }
    void processPendingEvents() override { pendingRuns.append(texts.size()); }

    QStringList texts;
    QList<qsizetype> pendingRuns; // how many texts were set when events were processed
};

// Noise does not compress, so its encoded size follows the picture size; a gradient compresses well.
Bitmap picture(int width, int height, bool noise, unsigned seed = 1) {
    Bitmap bitmap(width, height);
    // A fixed seed makes the noise the same in every run, so the encoded sizes the tests assert on
    // do not change.
    std::mt19937 random(seed);
    // Each row holds three bytes per pixel, so x runs up to width * 3. For the gradient, byte x =
    // 4 of row 0 is 4 / 3 + 0 + (4 % 3) * 60 = 61.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bitmap.row(y)[x] = noise ? uint8_t(random()) : uint8_t((x / 3 + y + x % 3 * 60) & 0xFF);
    return bitmap;
}

// sizeLimit is an index into the sizeLimitKb table, not a size: the default 3 means 500 KB, or
// 512000 bytes, and 0 means 50 KB, or 51200 bytes.
PreparationSettings Settings(int size, int quality, bool lowerSize, int sizeLimit = 3) {
    PreparationSettings settings;
    settings.size = size;
    settings.quality = quality;
    settings.lowerSize = lowerSize;
    settings.sizeLimit = sizeLimit;
    return settings;
}

// Builds the bytes expected from a scaled PNG: resized to fit maxWidth and the upload height
// limit, then encoded as PNG.
QByteArray scaledPng(const Bitmap &picture, int maxWidth) {
    Bitmap scaled;
    resizeToFit(picture, scaled, maxWidth, kUploadMaxHeight);
    return encodePng(scaled);
}

// memory and type begin as the input and hold whatever processResize left in them.
struct Outcome {
    QByteArray memory;
    QString type;
    QStringList statuses;
    QStringList messages;
};

Outcome prepare(const QByteArray &bytes, const QString &type, const PreparationSettings &settings) {
    Outcome outcome{bytes, type, {}, {}};
    RecordingStatus status;
    RecordingPrompter prompter;
    // processResize changes memory and type in place, so it works on the copies held in outcome
    // and the caller's arrays stay as they were.
    processResize(outcome.memory, outcome.type, settings, status, prompter);
    EXPECT_EQ(status.pendingRuns, QList<qsizetype>{1}) << "events are processed once, after the first text";
    outcome.statuses = status.texts;
    outcome.messages = prompter.messages;
    return outcome;
}

// kDone is a finished run; kStopped means processResize returned after the first status text,
// either early or on a failure.
const QStringList kDone{kOptimizing, kProcessed};
const QStringList kStopped{kOptimizing};

} // namespace

TEST(ImagePreparation, OriginalSizeWithoutLimitNeverConverts) {
    const QByteArray png = encodePng(picture(40, 30, false));
    const QByteArray jpg = encodeJpeg(picture(40, 30, false), 90);
    const QByteArray gif("GIF89a not decoded here");
    struct Case {
        QByteArray bytes;
        QString type;
        int quality;
        QStringList statuses;
    };
    // Quality 0 is PNG, 1 is JPEG at 100 and 2 is JPEG at 85. A file already in the chosen format
    // stops after the first text: .png with 0, and .jpg with 1 or 2. A .jpeg is not treated as
    // .jpg here, and the GIF bytes pass unchanged even though they are not a real image.
    const Case cases[] = {
        {png, ".png", 0, kStopped}, // already the chosen format: returns before the closing text
        {jpg, ".jpg", 2, kStopped}, {jpg, ".jpg", 1, kStopped}, {png, ".png", 1, kDone},
        {jpg, ".jpg", 0, kDone},    {gif, ".gif", 0, kDone},    {jpg, ".jpeg", 2, kDone},
    };
    for (const Case &c : cases) {
        const Outcome outcome = prepare(c.bytes, c.type, Settings(0, c.quality, false));
        EXPECT_EQ(outcome.memory, c.bytes) << qPrintable(c.type) << " quality " << c.quality;
        EXPECT_EQ(outcome.type, c.type);
        EXPECT_EQ(outcome.statuses, c.statuses) << qPrintable(c.type) << " quality " << c.quality;
        EXPECT_TRUE(outcome.messages.isEmpty());
    }
}

TEST(ImagePreparation, ScalesOnlyPicturesWiderThanTheMaximum) {
    // A picture exactly 800 wide is left as it is, bytes and all; size 1 allows 800 pixels of
    // width.
    const Bitmap exact = picture(800, 60, false);
    // 801 x 61 scales by 800 / 801: 61 * 800 / 801 is about 60.9, and the test expects a height of
    // 60, so the fraction is dropped.
    const Bitmap wider = picture(801, 61, false);
    const QByteArray exactPng = encodePng(exact);
    const Outcome same = prepare(exactPng, ".png", Settings(1, 0, false));
    EXPECT_EQ(same.memory, exactPng);
    EXPECT_EQ(same.statuses, kDone);

    const Outcome scaled = prepare(encodePng(wider), ".png", Settings(1, 0, false));
    EXPECT_EQ(scaled.memory, scaledPng(wider, 800));
    EXPECT_EQ(scaled.type, ".png");
    EXPECT_EQ(decodePng(scaled.memory).width(), 800);
    EXPECT_EQ(decodePng(scaled.memory).height(), 60);
    EXPECT_EQ(scaled.statuses, kDone);
}

TEST(ImagePreparation, ScaledPicturesTakeTheChosenFormat) {
    // Size 2 allows 1200 pixels of width, so a picture 1300 wide is scaled.
    const Bitmap wide = picture(1300, 40, false);
    Bitmap expected;
    resizeToFit(wide, expected, 1200, kUploadMaxHeight);
    const QByteArray jpg = encodeJpeg(wide, 95);
    // A JPEG input is decoded first, so its expected result is built from the lossy decode and not
    // from the original bitmap.
    Bitmap fromJpeg;
    resizeToFit(decodeJpeg(jpg), fromJpeg, 1200, kUploadMaxHeight);
    struct Case {
        QByteArray bytes;
        QString type;
        int quality;
        QByteArray result;
    };
    // Whatever the input type, a scaled picture is saved as JPEG and the type becomes .jpg. For a
    // JPEG input, quality 0 gives JPEG at 85, and a .jpeg at quality 1 gives JPEG at 100.
    const Case cases[] = {
        {encodePng(wide), ".png", 1, encodeJpeg(expected, 100)},
        {encodePng(wide), ".png", 2, encodeJpeg(expected, 85)},
        {jpg, ".jpg", 0, encodeJpeg(fromJpeg, 85)}, // a JPEG stays JPEG under PNG
        {jpg, ".jpeg", 1, encodeJpeg(fromJpeg, 100)},
    };
    for (const Case &c : cases) {
        const Outcome outcome = prepare(c.bytes, c.type, Settings(2, c.quality, false));
        EXPECT_TRUE(outcome.memory == c.result) << qPrintable(c.type) << " quality " << c.quality;
        EXPECT_EQ(outcome.type, ".jpg");
        EXPECT_EQ(outcome.statuses, kDone);
    }
}

TEST(ImagePreparation, PngOverTheLimitBecomesJpegAtTheChosenQuality) {
    // 400 x 450 of noise: about 540 KB as PNG, under 500 KB as JPEG at 85 but over it at 100.
    const QByteArray png = encodePng(picture(400, 450, true));
    // Limit index 3 is 500 KB, or 512000 bytes. The asserts pin the picture between the two JPEG
    // sizes, so that both branches are taken.
    ASSERT_GT(png.size(), 512000);
    const QByteArray at85 = encodeJpeg(decodePng(png), 85);
    const QByteArray at100 = encodeJpeg(decodePng(png), 100);
    ASSERT_LE(at85.size(), 512000);
    ASSERT_GT(at100.size(), 512000);

    const Outcome png85 = prepare(png, ".png", Settings(0, 0, true, 3));
    EXPECT_TRUE(png85.memory == at85);
    EXPECT_EQ(png85.type, ".jpg");
    EXPECT_EQ(png85.statuses, kDone);

    // At quality 1 the JPEG at 100 is still over 512000 bytes, so it is decoded and encoded once
    // more at 85.
    const Outcome png100 = prepare(png, ".png", Settings(0, 1, true, 3));
    EXPECT_TRUE(png100.memory == encodeJpeg(decodeJpeg(at100), 85)) << "quality 100, then once more at 85";
    EXPECT_EQ(png100.type, ".jpg");
    EXPECT_EQ(png100.statuses, kDone);
}

TEST(ImagePreparation, JpegStillOverTheLimitIsEncodedOnceMoreAt85) {
    // Limit index 0 is 50 KB, or 51200 bytes. The noise stays over that size after the first pass
    // at 85.
    const QByteArray png = encodePng(picture(400, 300, true));
    const QByteArray firstPass = encodeJpeg(decodePng(png), 85);
    ASSERT_GT(firstPass.size(), 51200) << "the picture must stay over 50 KB as JPEG";
    const QByteArray secondPass = encodeJpeg(decodeJpeg(firstPass), 85);
    ASSERT_NE(secondPass, firstPass);

    // The second pass is taken as the result, whatever its size; no further passes follow.
    const Outcome outcome = prepare(png, ".png", Settings(0, 0, true, 0));
    EXPECT_TRUE(outcome.memory == secondPass) << "one more pass at 85, and no loop";
    EXPECT_EQ(outcome.type, ".jpg");
    EXPECT_EQ(outcome.statuses, kDone);

    // "Jpeg 85%" keeps a JPEG over the limit as it is and leaves the first status text.
    const Outcome kept = prepare(firstPass, ".jpg", Settings(0, 2, true, 0));
    EXPECT_EQ(kept.memory, firstPass);
    EXPECT_EQ(kept.statuses, kStopped);
    EXPECT_TRUE(kept.messages.isEmpty());
}

TEST(ImagePreparation, OverTheLimitMeansStrictlyGreater) {
    // A JPEG padded after its end marker to exactly 50 KB, and to one byte more.
    QByteArray atLimit = encodeJpeg(picture(64, 64, true), 90);
    ASSERT_LT(atLimit.size(), 51200);
    // Zero bytes after the end marker let the size be set to the exact byte while the JPEG still
    // decodes to the same picture.
    atLimit.append(51200 - atLimit.size(), '\0');
    const QByteArray overLimit = atLimit + '\0';

    // Exactly 51200 bytes is not over the limit, so the JPEG at quality 1 is kept and the run
    // finishes normally.
    const Outcome kept = prepare(atLimit, ".jpg", Settings(0, 1, true, 0));
    EXPECT_EQ(kept.memory, atLimit);
    EXPECT_EQ(kept.statuses, kDone);

    const Outcome reduced = prepare(overLimit, ".jpg", Settings(0, 1, true, 0));
    EXPECT_TRUE(reduced.memory == encodeJpeg(decodeJpeg(overLimit), 85));

    // Only ".png" and ".jpg" are reduced: a ".jpeg" that was not scaled goes up as it is.
    const Outcome jpeg = prepare(overLimit, ".jpeg", Settings(0, 1, true, 0));
    EXPECT_EQ(jpeg.memory, overLimit);
    EXPECT_EQ(jpeg.type, ".jpeg");
}

TEST(ImagePreparation, FailuresEmptyTheMemoryAndShowTheError) {
    struct Case {
        QByteArray bytes;
        QString type;
        PreparationSettings settings;
    };
    // Every failure empties memory, shows one non-empty message and stops after the first status
    // text. The 1000 x 1 picture scaled to 800 wide gets 1 * 800 / 1000 = 0.8, which becomes a
    // height of 0.
    const Case cases[] = {
        {"GIF89a\x01\x00\x01\x00", ".gif", Settings(1, 0, false)}, // reaches the JPEG decoder
        {"\x89PNG broken", ".png", Settings(1, 0, true)},
        {encodePng(picture(1000, 1, false)), ".png", Settings(1, 0, false)}, // scaled height 0
    };
    for (const Case &c : cases) {
        const Outcome outcome = prepare(c.bytes, c.type, c.settings);
        EXPECT_TRUE(outcome.memory.isEmpty()) << qPrintable(c.type);
        ASSERT_EQ(outcome.messages.size(), 1) << qPrintable(c.type);
        EXPECT_FALSE(outcome.messages.first().isEmpty());
        EXPECT_EQ(outcome.statuses, kStopped);
    }
}

TEST(ImagePreparation, SizeLimitsAndSettings) {
    // sizeLimitKb maps the indexes 0 to 6 to kilobytes and returns -1 outside that range.
    const int limits[] = {50, 100, 250, 500, 1024, 2048, 5120};
    for (int index = 0; index < 7; ++index)
        EXPECT_EQ(sizeLimitKb(index), limits[index]);
    EXPECT_EQ(sizeLimitKb(-1), -1);
    EXPECT_EQ(sizeLimitKb(7), -1);

    // A store with nothing set gives the defaults: original size, PNG, reduction on, and index 3
    // for 500 KB.
    SettingsStore store;
    PreparationSettings defaults = PreparationSettings::from(store);
    EXPECT_EQ(defaults.size, 0);
    EXPECT_EQ(defaults.quality, 0);
    EXPECT_TRUE(defaults.lowerSize);
    EXPECT_EQ(defaults.sizeLimit, 3);
    store.setValue(IntSetting::UploadSize, 4);
    store.setValue(IntSetting::UploadQuality, 2);
    store.setValue(BoolSetting::LowerSize, false);
    store.setValue(IntSetting::SizeLimit, 6);
    const PreparationSettings chosen = PreparationSettings::from(store);
    EXPECT_EQ(chosen.size, 4);
    EXPECT_EQ(chosen.quality, 2);
    EXPECT_FALSE(chosen.lowerSize);
    EXPECT_EQ(chosen.sizeLimit, 6);
}
