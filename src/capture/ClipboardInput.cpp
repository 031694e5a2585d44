#include "capture/ClipboardInput.h"

#include "imaging/BitmapImage.h"

#include "imaging/ImageCodecs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <algorithm>

namespace {

// Straight alpha laid onto the same background the picture decoders use, rounded to nearest.
uint8_t flatten(unsigned component, unsigned alpha) {
    return uint8_t((component * alpha + kFlattenBackground * (255 - alpha) + 127) / 255);
}

Bitmap toBitmap(const QImage &source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Bitmap bitmap(image.width(), image.height());
    for (int y = 0; y < bitmap.height(); ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uint8_t *dst = bitmap.row(y);
        for (int x = 0; x < bitmap.width(); ++x, dst += 3) {
            const unsigned alpha = qAlpha(src[x]);
            dst[0] = flatten(qBlue(src[x]), alpha);
            dst[1] = flatten(qGreen(src[x]), alpha);
            dst[2] = flatten(qRed(src[x]), alpha);
        }
    }
    return bitmap;
}

// The clipboard formats QClipboard::image() can read: Qt's own, and "image/" with the name of each format
// its image readers know, as Qt itself matches them. "image/svg+xml", say, is not among them.
const QStringList &pastableFormats() {
    static const QStringList formats = [] {
        QStringList names{QStringLiteral("application/x-qt-image")};
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            names.append(QStringLiteral("image/") + QString::fromLatin1(format.toLower()));
        return names;
    }();
    return formats;
}

} // namespace

bool holdsPicture(const QMimeData *data) {
    if (!data)
        return false;
    const QStringList formats = data->formats();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [](const QString &format) { return pastableFormats().contains(format); });
}

ClipboardWatcher::ClipboardWatcher(QObject *parent) : QObject(parent) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    m_pictureAvailable = holdsPicture(clipboard->mimeData());
    connect(clipboard, &QClipboard::dataChanged, this, &ClipboardWatcher::clipboardChanged);
}

void ClipboardWatcher::clipboardChanged() {
    const bool available = holdsPicture(QGuiApplication::clipboard()->mimeData());
    if (available == m_pictureAvailable)
        return;
    m_pictureAvailable = available;
    emit pictureAvailableChanged(available);
}

std::optional<Bitmap> clipboardPicture() {
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return std::nullopt;
    return toBitmap(image);
}

void copyPictureToClipboard(const Bitmap &picture) {
    QGuiApplication::clipboard()->setImage(imageFromBitmap(picture));
}

ClipboardPaste takeClipboardPicture() {
    if (!holdsPicture(QGuiApplication::clipboard()->mimeData()))
        return {{}, QStringLiteral("Clipboard error")};
    const std::optional<Bitmap> picture = clipboardPicture();
    if (!picture || picture->isEmpty())
        return {{}, QStringLiteral("Capture Error")};
    return {std::move(*picture), {}};
}
