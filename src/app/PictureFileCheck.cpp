#include "app/PictureFileCheck.h"

#include "imaging/CodecSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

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

// The kind of picture the first bytes announce, whatever the file's name says; empty when they announce none
// we know.
QString announcedFormat(QIODevice &file) {
    const QByteArray head = readAt(file, 0, 12);
    const struct {
        const char *name;
        QByteArray start;
    } kFormats[] = {
        {"PNG", QByteArray("\x89PNG\r\n\x1a\n")},
        {"JPEG", QByteArray("\xff\xd8\xff")},
        {"BMP", QByteArray("BM")},
        {"GIF", QByteArray("GIF87a")},
        {"GIF", QByteArray("GIF89a")},
        {"TIFF", QByteArray("II*\0", 4)},
        {"TIFF", QByteArray("MM\0*", 4)},
    };
    for (const auto &format : kFormats) {
        if (head.startsWith(format.start))
            return QString::fromLatin1(format.name);
    }
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("WebP");
    return {};
}

// Why the header does not read as the format the file's type names.
QString headerProblem(QIODevice &file, const QString &type) {
    const QString expected = formatName(type);
    const QString announced = announcedFormat(file);
    if (announced.isEmpty() || announced == expected)
        return QStringLiteral("the file is not a %1 picture, or its header is damaged").arg(expected);
    if (announced == QLatin1String("PNG") || announced == QLatin1String("JPEG") ||
        announced == QLatin1String("BMP")) {
        return QStringLiteral("the file holds a %1 picture, but its name ends in \"%2\"")
            .arg(announced, type.isEmpty() ? QStringLiteral("no type") : type);
    }
    return QStringLiteral("the file is a %1 picture; only PNG, JPEG and BMP pictures can be sent")
        .arg(announced);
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
    const QString problem = size ? QString() : headerProblem(file, type);
    file.seek(0);
    if (!size)
        return problem;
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

QString pictureDataProblem(QByteArrayView bytes, const QString &type) {
    try {
        if (type == QLatin1String(".png"))
            checkPng(bytes);
        else if (type != QLatin1String(".bmp")) // a BMP is decoded whole on its way anyway
            checkJpeg(bytes);
    } catch (const CodecError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString fileOpenProblem(const QString &path, const QFile &file) {
    const QFileInfo info(path);
    // A name that is not UTF-8 reaches us with its odd bytes replaced, and no file has the name we got.
    if (!info.exists() && path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("its name is not valid UTF-8, so the file cannot be found by it");
    if (!info.dir().exists())
        return QStringLiteral("its folder does not exist");
    if (!info.exists() && info.isSymLink()) {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == ELOOP)
            return QStringLiteral("it is a symbolic link that leads round in a loop");
        return QStringLiteral("it is a symbolic link to %1, which does not exist").arg(info.symLinkTarget());
    }
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    return file.errorString();
}
