#include "settings/BackgroundPictures.h"

#include <QDir>
#include <QFileInfo>

QStringList backgroundPictures(const QString &backgroundsFolder) {
    const QDir folder(backgroundsFolder);
    QStringList names;
    for (const char *pattern : {"*.bmp", "*.jpg", "*.png"})
        names += folder.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return names;
}

QString backgroundPath(const QString &dataFolder, const QString &name) {
    const QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty())
        return {};
    const QString path = dataFolder + QStringLiteral("Backgrounds/") + fileName;
    return QFileInfo(path).isFile() ? path : QString();
}
