#include "app/DataFolders.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFolders, "shotlyn.folders", QtWarningMsg)

namespace {

// Whether the file holds exactly these bytes.
bool fileHolds(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

// Why a folder cannot be made, from the nearest part of its path that exists; empty when nothing tells.
QString whyNotCreated(const QString &path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    const QFileInfo blocker(existing);
    if (!blocker.isDir())
        return QStringLiteral("%1 is a file, not a folder").arg(existing);
    if (!blocker.isWritable())
        return QStringLiteral("no permission to write in %1").arg(existing);
    return {};
}

} // namespace

QStringList createDataFolders(const QString &dataFolder, const QString &capturesFolder) {
    const struct {
        QString path;
        const char *message;
    } folders[] = {
        {dataFolder, "Critical error: couldn't create AppData folder"},
        {capturesFolder, "Critical error: couldn't create AppData\\Captures folder"},
        {dataFolder + QStringLiteral("Backgrounds"),
         "Critical error: couldn't create AppData\\Backgrounds folder"},
    };
    QStringList failures;
    for (const auto &folder : folders) {
        if (createPrivateFolder(folder.path))
            continue;
        QString failure = QString::fromLatin1(folder.message) + QStringLiteral(":\n") + folder.path;
        const QString reason = whyNotCreated(folder.path);
        if (!reason.isEmpty())
            failure += QStringLiteral("\n(") + reason + u')';
        failures.append(failure);
    }
    return failures;
}

bool writeStockBackgrounds(const QString &dataFolder) {
    const struct {
        const char *resource;
        const char *fileName;
    } pictures[] = {
        {":/backgrounds/dusk-background.jpg", "Rodud Avaz EZU.jpg"},
        {":/backgrounds/default-background.png", "Default Imgur.png"},
    };
    bool ok = true;
    for (const auto &picture : pictures) {
        QFile resource(QString::fromLatin1(picture.resource));
        const QString target =
            dataFolder + QStringLiteral("Backgrounds/") + QString::fromLatin1(picture.fileName);
        try {
            if (!resource.open(QIODevice::ReadOnly))
                throw FileError(resource.fileName(), resource.errorString());
            // A copy that is already right stays: replacing it would only cost a synced write at every start.
            const QByteArray bytes = resource.readAll();
            if (!fileHolds(target, bytes))
                writeFileAtomically(target, bytes);
        } catch (const FileError &e) {
            qCWarning(lcFolders) << "cannot write a background picture:" << e.what();
            ok = false;
        }
    }
    return ok;
}
