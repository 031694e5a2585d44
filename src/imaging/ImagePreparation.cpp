/*
 * Reshapes an upload's file bytes step by step: processResize sets a status and runs prepare,
 * which first narrows the picture to the chosen maximum width and then brings it under the size
 * limit, re-encoding and changing the type only where a step needs to. Any std::exception, from a
 * codec or from allocation, empties the bytes and shows its text through the prompter instead of
 * the closing status.
 */
#include "imaging/ImagePreparation.h"

#include "imaging/ImageCodecs.h"
#include "imaging/Resample.h"
#include "platform/Prompter.h"
#include "platform/StatusLine.h"
#include "settings/SettingsStore.h"

#include <exception>
#include <iterator>

namespace {

const QString kPng = QStringLiteral(".png");
const QString kJpg = QStringLiteral(".jpg");

// The maximum width of an sSize index; 0 for "Original Size" (and for an index outside the list).
int maxWidthFor(int sizeIndex) {
    // Index 2 gives 1200; an index of 5 or -1 gives 0, so the picture is not scaled.
    static constexpr int kWidths[] = {0, 800, 1200, 1600, 1920};
    return sizeIndex >= 0 && sizeIndex < int(std::size(kWidths)) ? kWidths[sizeIndex] : 0;
}

int jpegQuality(const PreparationSettings &settings) {
    // Quality 0 (PNG) also gets 85 whenever a step has to write JPEG.
    return settings.quality == 1 ? 100 : 85;
}

bool typeMatchesFormat(const QString &type, int quality) {
    return type == (quality == 0 ? kPng : kJpg);
}

void scaleToWidth(QByteArray &memory, QString &type, const PreparationSettings &settings, int maxWidth) {
    const Bitmap picture = decodePngOrJpeg(memory, type);
    // A picture already narrow enough keeps its bytes and is not re-encoded.
    if (picture.width() <= maxWidth)
        return;
    Bitmap scaled;
    resizeToFit(picture, scaled, maxWidth, kUploadMaxHeight);
    // Only a PNG with PNG chosen stays PNG; everything else is written as JPEG.
    if (settings.quality == 0 && type == kPng) {
        memory = encodePng(scaled);
        return;
    }
    memory = encodeJpeg(scaled, jpegQuality(settings));
    type = kJpg;
}

// False when the picture stays over the limit at the quality the user chose: it goes up as it is.
bool lowerToLimit(QByteArray &memory, QString &type, const PreparationSettings &settings) {
    const int limitKB = sizeLimitKb(settings.sizeLimit);
    if (limitKB < 0)
        return true;
    // Index 3 gives 500 KB, that is 512000 bytes.
    const qint64 limit = qint64(limitKB) * 1024;
    if (type == kPng && memory.size() > limit) {
        memory = encodeJpeg(decodePng(memory), jpegQuality(settings));
        type = kJpg;
    }
    if (type == kJpg && memory.size() > limit) {
        // Quality 2 already means 85, so another pass at 85 is not tried.
        if (settings.quality == 2)
            return false;
        memory = encodeJpeg(decodeJpeg(memory), 85);
    }
    return true;
}

// False for the paths that end without the closing status text.
bool prepare(QByteArray &memory, QString &type, const PreparationSettings &settings) {
    const int maxWidth = maxWidthFor(settings.size);
    if (maxWidth == 0 && !settings.lowerSize)
        return !typeMatchesFormat(type, settings.quality);
    // Scaling comes first, so the size limit is measured on the scaled bytes.
    if (maxWidth > 0)
        scaleToWidth(memory, type, settings, maxWidth);
    if (settings.lowerSize)
        return lowerToLimit(memory, type, settings);
    return true;
}

} // namespace

PreparationSettings PreparationSettings::from(const SettingsStore &settings) {
    PreparationSettings result;
    result.size = settings.value(IntSetting::UploadSize);
    result.quality = settings.value(IntSetting::UploadQuality);
    result.lowerSize = settings.value(BoolSetting::LowerSize);
    result.sizeLimit = settings.value(IntSetting::SizeLimit);
    return result;
}

int sizeLimitKb(int sizeLimitIndex) {
    static constexpr int kLimits[] = {50, 100, 250, 500, 1024, 2048, 5120};
    return sizeLimitIndex >= 0 && sizeLimitIndex < int(std::size(kLimits)) ? kLimits[sizeLimitIndex] : -1;
}

void processResize(QByteArray &memory, QString &type, const PreparationSettings &settings, StatusLine &status,
                   Prompter &prompter) {
    status.setStatus(QStringLiteral("Optimizing image size for upload..."));
    status.processPendingEvents();
    try {
        if (!prepare(memory, type, settings))
            return;
    } catch (const std::exception &error) {
        // Emptied whether or not a step had already replaced the bytes.
        memory = QByteArray();
        prompter.message(QString::fromUtf8(error.what()), Prompter::Icon::Error);
        return;
    }
    status.setStatus(QStringLiteral("image processed"));
}
