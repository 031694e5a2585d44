#include "ClipboardInput.h"

#include "BitmapImage.h"

#include "ImageCodecs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>

namespace {

// Straight alpha laid onto the same background the picture decoders use, rounded to nearest.
uint8_t Flatten(unsigned component, unsigned alpha) {
    return uint8_t((component * alpha + kFlattenBackground * (255 - alpha) + 127) / 255);
}

Bitmap ToBitmap(const QImage &source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Bitmap bitmap(image.width(), image.height());
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uint8_t *dst = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x, dst += 3) {
            const unsigned alpha = qAlpha(src[x]);
            dst[0] = Flatten(qBlue(src[x]), alpha);
            dst[1] = Flatten(qGreen(src[x]), alpha);
            dst[2] = Flatten(qRed(src[x]), alpha);
        }
    }
    return bitmap;
}

} // namespace

bool HoldsPicture(const QMimeData *data) {
    if (!data)
        return false;
    const QStringList formats = data->formats();
    return std::any_of(formats.cbegin(), formats.cend(), [](const QString &format) {
        return format.startsWith(QLatin1String("image/")) ||
               format == QLatin1String("application/x-qt-image");
    });
}

TClipboardWatch::TClipboardWatch(QObject *parent) : QObject(parent) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    fPictureAvailable = HoldsPicture(clipboard->mimeData());
    connect(clipboard, &QClipboard::dataChanged, this, &TClipboardWatch::ClipboardChanged);
}

void TClipboardWatch::ClipboardChanged() {
    const bool available = HoldsPicture(QGuiApplication::clipboard()->mimeData());
    if (available == fPictureAvailable)
        return;
    fPictureAvailable = available;
    emit pictureAvailableChanged(available);
}

std::optional<Bitmap> ClipboardPicture() {
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return std::nullopt;
    return ToBitmap(image);
}

void CopyPictureToClipboard(const Bitmap &picture) {
    QGuiApplication::clipboard()->setImage(ImageFromBitmap(picture));
}

ClipboardPaste TakeClipboardPicture() {
    if (!HoldsPicture(QGuiApplication::clipboard()->mimeData()))
        return {{}, QStringLiteral("Clipboard error")};
    const std::optional<Bitmap> picture = ClipboardPicture();
    if (!picture || picture->IsEmpty())
        return {{}, QStringLiteral("Capture Error")};
    return {EncodeBmp(*picture), {}};
}
