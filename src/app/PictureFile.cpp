#include "app/PictureFile.h"

#include "imaging/BitmapImage.h"
#include "imaging/ImageCodecs.h"

#include <QFile>
#include <QFileInfo>

namespace {

Bitmap decodePicture(const QByteArray &bytes, const QString &suffix) {
    if (suffix == QLatin1String("bmp"))
        return decodeBmp(bytes);
    if (suffix == QLatin1String("png"))
        return decodePng(bytes);
    return decodeJpeg(bytes);
}

} // namespace

PictureFile loadPictureFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    try {
        const Bitmap picture = decodePicture(file.readAll(), QFileInfo(path).suffix().toLower());
        // In the screen's pixel format already, so showing it takes no conversion.
        return {imageFromBitmap(picture).convertToFormat(QImage::Format_RGB32), {}};
    } catch (const std::exception &e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}
