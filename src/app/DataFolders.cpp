#include "DataFolders.h"

#include "AtomicFile.h"
#include "FileError.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFolders, "shotlyn.folders", QtWarningMsg)

namespace {

// Whether the file holds exactly these bytes.
bool fileHolds(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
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
        if (!createPrivateFolder(folder.path))
            failures.append(QString::fromLatin1(folder.message));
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
