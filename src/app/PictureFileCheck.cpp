#include "PictureFileCheck.h"

#include "CodecSupport.h"

#include <QIODevice>
#include <QtEndian>
#include <optional>

namespace {

// A JPEG's frame header comes after a few segments; a file that has not shown it after this many is damaged.
constexpr int kMaxJpegSegments = 4096;
// Room for metadata, colour profiles and poor compression beyond eight bytes a pixel.
constexpr qint64 kFileSlackBytes = qint64(64) * 1024 * 1024;
constexpr qint64 kMaxBytesPerPixel = 8;

struct Size {
    qint64 width = 0;
    qint64 height = 0;
};

QByteArray readAt(QIODevice &file, qint64 at, qint64 count) {
    if (!file.seek(at))
        return {};
    return file.read(count);
}

std::optional<Size> pngSize(QIODevice &file) {
    const QByteArray head = readAt(file, 0, 24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    return Size{qFromBigEndian<quint32>(head.constData() + 16),
                qFromBigEndian<quint32>(head.constData() + 20)};
}

std::optional<Size> bmpSize(QIODevice &file) {
    const QByteArray head = readAt(file, 0, 26);
    if (head.size() < 22 || !head.startsWith("BM"))
        return std::nullopt;
    if (qFromLittleEndian<quint32>(head.constData() + 14) == 12)
        return Size{qFromLittleEndian<quint16>(head.constData() + 18),
                    qFromLittleEndian<quint16>(head.constData() + 20)};
    if (head.size() < 26)
        return std::nullopt;
    return Size{qAbs(qint64(qFromLittleEndian<qint32>(head.constData() + 18))),
                qAbs(qint64(qFromLittleEndian<qint32>(head.constData() + 22)))};
}

bool isFrameHeader(uchar marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments up to the frame header, seeking over their contents.
std::optional<Size> jpegSize(QIODevice &file) {
    if (readAt(file, 0, 3) != "\xff\xd8\xff")
        return std::nullopt;
    qint64 at = 2;
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        const QByteArray marker = readAt(file, at, 2);
        if (marker.size() < 2 || uchar(marker[0]) != 0xFF)
            return std::nullopt;
        const uchar kind = uchar(marker[1]);
        if (kind == 0xFF) { // fill byte
            at += 1;
            continue;
        }
        if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) { // no contents
            at += 2;
            continue;
        }
        if (kind == 0xD9 || kind == 0xDA) // the end or the scan before any frame header
            return std::nullopt;
        const QByteArray contents = readAt(file, at + 2, 7);
        if (contents.size() < 2)
            return std::nullopt;
        if (isFrameHeader(kind)) {
            if (contents.size() < 7)
                return std::nullopt;
            return Size{qFromBigEndian<quint16>(contents.constData() + 5),
                        qFromBigEndian<quint16>(contents.constData() + 3)};
        }
        at += 2 + qFromBigEndian<quint16>(contents.constData());
    }
    return std::nullopt;
}

QString formatName(const QString &type) {
    if (type == QLatin1String(".png"))
        return QStringLiteral("PNG");
    if (type == QLatin1String(".bmp"))
        return QStringLiteral("BMP");
    return QStringLiteral("JPEG");
}

} // namespace

QString pictureFileProblem(QIODevice &file, const QString &type) {
    std::optional<Size> size;
    if (type == QLatin1String(".png"))
        size = pngSize(file);
    else if (type == QLatin1String(".bmp"))
        size = bmpSize(file);
    else
        size = jpegSize(file);
    file.seek(0);
    if (!size)
        return QStringLiteral("the file is not a %1 picture, or its header is damaged").arg(formatName(type));
    const qint64 pixels = size->width * size->height;
    if (pixels > codec::kMaxPixels) {
        return QStringLiteral("the picture is %1 x %2 pixels; pictures are limited to %3 pixels")
            .arg(size->width)
            .arg(size->height)
            .arg(codec::kMaxPixels);
    }
    if (file.size() > pixels * kMaxBytesPerPixel + kFileSlackBytes) {
        return QStringLiteral("the file holds %1 bytes, far more than a picture of %2 x %3 pixels needs")
            .arg(file.size())
            .arg(size->width)
            .arg(size->height);
    }
    return {};
}
