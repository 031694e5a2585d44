#include "ImagePreparation.h"

#include "ImageCodecs.h"
#include "Prompter.h"
#include "StatusLine.h"
#include "resample.h"
#include "xSettings.h"

#include <exception>
#include <iterator>

namespace {

const QString kPng = QStringLiteral(".png");
const QString kJpg = QStringLiteral(".jpg");

// The maximum width of an sSize index; 0 for "Original Size" (and for an index outside the list).
int MaxWidth(int sizeIndex) {
    static constexpr int kWidths[] = {0, 800, 1200, 1600, 1920};
    return sizeIndex >= 0 && sizeIndex < int(std::size(kWidths)) ? kWidths[sizeIndex] : 0;
}

int JpegQuality(const PreparationSettings &settings) {
    return settings.quality == 1 ? 100 : 85;
}

bool TypeMatchesFormat(const QString &type, int quality) {
    return type == (quality == 0 ? kPng : kJpg);
}

void ScaleToWidth(QByteArray &memory, QString &type, const PreparationSettings &settings, int maxWidth) {
    const Bitmap picture = type == kPng ? DecodePng(memory) : DecodeJpeg(memory);
    if (picture.Width() <= maxWidth)
        return;
    Bitmap scaled;
    ResizeToFit(picture, scaled, maxWidth, kUploadMaxHeight);
    if (settings.quality == 0 && type == kPng) {
        memory = EncodePng(scaled);
        return;
    }
    memory = EncodeJpeg(scaled, JpegQuality(settings));
    type = kJpg;
}

// False when the picture stays over the limit at the quality the user chose: it goes up as it is.
bool LowerToLimit(QByteArray &memory, QString &type, const PreparationSettings &settings) {
    const int limitKB = SizeLimitKB(settings.sizeLimit);
    if (limitKB < 0)
        return true;
    const qint64 limit = qint64(limitKB) * 1024;
    if (type == kPng && memory.size() > limit) {
        memory = EncodeJpeg(DecodePng(memory), JpegQuality(settings));
        type = kJpg;
    }
    if (type == kJpg && memory.size() > limit) {
        if (settings.quality == 2)
            return false;
        memory = EncodeJpeg(DecodeJpeg(memory), 85);
    }
    return true;
}

// False for the paths that end without the closing status text.
bool Prepare(QByteArray &memory, QString &type, const PreparationSettings &settings) {
    const int maxWidth = MaxWidth(settings.size);
    if (maxWidth == 0 && !settings.lowerSize)
        return !TypeMatchesFormat(type, settings.quality);
    if (maxWidth > 0)
        ScaleToWidth(memory, type, settings, maxWidth);
    if (settings.lowerSize)
        return LowerToLimit(memory, type, settings);
    return true;
}

} // namespace

PreparationSettings PreparationSettings::From(const TSettingsStore &settings) {
    PreparationSettings result;
    result.size = settings.GetSettingInt(QStringLiteral("sSize"));
    result.quality = settings.GetSettingInt(QStringLiteral("sQuality"));
    result.lowerSize = settings.GetSettingBool(QStringLiteral("sLowerSize"));
    result.sizeLimit = settings.GetSettingInt(QStringLiteral("sSizeLimit"));
    return result;
}

int SizeLimitKB(int sizeLimitIndex) {
    static constexpr int kLimits[] = {50, 100, 250, 500, 1024, 2048, 5120};
    return sizeLimitIndex >= 0 && sizeLimitIndex < int(std::size(kLimits)) ? kLimits[sizeLimitIndex] : -1;
}

void ProcessResize(QByteArray &memory, QString &type, const PreparationSettings &settings, StatusLine &status,
                   Prompter &prompter) {
    status.SetStatus(QStringLiteral("Optimizing image size for upload..."));
    status.ProcessPendingEvents();
    try {
        if (!Prepare(memory, type, settings))
            return;
    } catch (const std::exception &error) {
        memory = QByteArray();
        prompter.Message(QString::fromUtf8(error.what()), Prompter::Icon::Error);
        return;
    }
    status.SetStatus(QStringLiteral("image processed"));
}
