#include "service/CustomUploaderList.h"

#include <QFile>
#include <QJsonObject>

namespace {

constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Entries are kept as read; one that is no uploader Shotlyn can use is skipped, not dropped.
std::optional<CustomUploader> uploaderAt(const DestinationSettings &settings, qsizetype index) {
    return CustomUploader::fromJson(settings.custom.at(index).toObject(), nullptr);
}

qsizetype indexNamed(const DestinationSettings &settings, const QString &name,
                     Qt::CaseSensitivity sensitivity) {
    qsizetype found = -1;
    for (qsizetype i = 0; i < settings.custom.size(); ++i) {
        const auto uploader = uploaderAt(settings, i);
        if (!uploader || uploader->name().compare(name, sensitivity) != 0)
            continue;
        if (sensitivity == Qt::CaseSensitive)
            return i;
        if (found >= 0)
            return -1; // two differ from it in case alone: neither is meant more than the other
        found = i;
    }
    return found;
}

qsizetype indexOf(const DestinationSettings &settings, const QString &name) {
    const qsizetype exact = indexNamed(settings, name, Qt::CaseSensitive);
    return exact >= 0 ? exact : indexNamed(settings, name, Qt::CaseInsensitive);
}

} // namespace

UploaderFileRead readUploaderFile(const QString &path) {
    UploaderFileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("could not be read (%1)").arg(file.errorString());
        return read;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        read.problem = QStringLiteral("the file is larger than an uploader file can be (1 MiB)");
        return read;
    }
    read.uploader = CustomUploader::fromFile(bytes, &read.problem);
    if (!read.uploader)
        return read;
    if (read.uploader->name().compare(kImageServiceDestination, Qt::CaseInsensitive) == 0) {
        read.uploader.reset();
        read.problem =
            QStringLiteral("the uploader is named \"%1\", the name of the built-in destination; give "
                           "it another Name in the file")
                .arg(kImageServiceDestination);
        return read;
    }
    for (const QString &member : read.uploader->unknownMembers())
        read.notices << QStringLiteral("\"%1\" is not used by Shotlyn and has no effect").arg(member);
    return read;
}

QString plainHttpWarning(const CustomUploader &uploader) {
    return QStringLiteral(
               "this uploader sends pictures and keys to %1 over plain HTTP: anyone on the network "
               "between can read or change them")
        .arg(uploader.requestUrl().host());
}

QStringList customUploaderNames(const DestinationSettings &settings) {
    QStringList names;
    for (qsizetype i = 0; i < settings.custom.size(); ++i) {
        if (const auto uploader = uploaderAt(settings, i))
            names << uploader->name();
    }
    return names;
}

std::optional<CustomUploader> customUploaderNamed(const DestinationSettings &settings, const QString &name) {
    const qsizetype index = indexOf(settings, name);
    if (index < 0)
        return std::nullopt;
    return uploaderAt(settings, index);
}

std::optional<QString> destinationNamed(const DestinationSettings &settings, const QString &name) {
    if (name.compare(kImageServiceDestination, Qt::CaseInsensitive) == 0)
        return kImageServiceDestination;
    if (const auto uploader = customUploaderNamed(settings, name))
        return uploader->name();
    return std::nullopt;
}

QString unknownDestinationText(const DestinationSettings &settings, const QString &name) {
    const QStringList known = QStringList{kImageServiceDestination} + customUploaderNames(settings);
    return QStringLiteral("no upload destination is named \"%1\"; there are: %2")
        .arg(name, known.join(QStringLiteral(", ")));
}

bool customUploaderActive(const DestinationSettings &settings) {
    return settings.active.compare(kImageServiceDestination, Qt::CaseInsensitive) != 0;
}

std::optional<CustomUploader> activeCustomUploader(const DestinationSettings &settings) {
    if (!customUploaderActive(settings))
        return std::nullopt;
    return customUploaderNamed(settings, settings.active);
}

QString addCustomUploader(DestinationSettings &settings, const CustomUploader &uploader) {
    const QString name = uploader.name();
    const qsizetype index = indexNamed(settings, name, Qt::CaseSensitive);
    if (index >= 0)
        settings.custom.replace(index, uploader.object());
    else
        settings.custom.append(uploader.object());
    return name;
}

bool removeCustomUploader(DestinationSettings &settings, const QString &name) {
    const qsizetype index = indexOf(settings, name);
    if (index < 0)
        return false;
    const QString removed = uploaderAt(settings, index)->name();
    settings.custom.removeAt(index);
    if (settings.active == removed)
        settings.active = kImageServiceDestination;
    return true;
}
