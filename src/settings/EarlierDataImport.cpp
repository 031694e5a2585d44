#include "settings/EarlierDataImport.h"

#include "platform/AtomicFile.h"
#include "xml/LineXmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

const QString kLogName = QStringLiteral("SendLog.log");
const QString kSettingsName = QStringLiteral("settings.xml");

// Copies source over target; an existing target is first copied aside. False with a reason on failure.
bool replaceKeepingOld(const QString &source, const QString &target, QString &kept, QString &error) {
    if (QFileInfo::exists(target)) {
        kept = freeBackupPath(target);
        if (!QFile::copy(target, kept)) {
            error = QStringLiteral("Could not keep a copy of %1 as %2.").arg(target, kept);
            kept.clear();
            return false;
        }
    }
    const QString temporary = target + QStringLiteral(".import");
    QFile::remove(temporary);
    if (!QFile::copy(source, temporary)) {
        error = QStringLiteral("Could not copy %1.").arg(source);
        return false;
    }
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        error = QStringLiteral("Could not replace %1.").arg(target);
        return false;
    }
    QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// "C:\Pictures", "c:/shots", "\\server\share": a folder of the Windows version, which names nothing here.
bool isWindowsPath(const QString &path) {
    const bool drive =
        path.size() >= 3 && path[0].isLetter() && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
    return drive || path.startsWith(QStringLiteral("\\\\"));
}

} // namespace

QString EarlierDataImport::doneMessage() const {
    return QStringLiteral("Settings and uploads history imported. You can delete the files at ") +
           QLatin1Char('"') + oldFolder + QLatin1Char('"') + QLatin1Char('.');
}

EarlierDataImport importEarlierData(const QString &appDataFolder, const QString &dataFolder) {
    EarlierDataImport result;
    result.oldFolder = appDataFolder + QStringLiteral("Vantler/");
    const QFileInfo folder(result.oldFolder);
    if (!folder.isDir()) {
        result.error = QStringLiteral("Error: 2.x appdata folder not found: ") + result.oldFolder;
        return result;
    }
    if (!folder.isReadable() || !folder.isExecutable()) {
        result.error = QStringLiteral("Error: 2.x appdata folder cannot be read: ") + result.oldFolder;
        return result;
    }

    const QString oldLog = result.oldFolder + kLogName;
    if (QFileInfo(oldLog).isFile()) {
        if (!replaceKeepingOld(oldLog, dataFolder + kLogName, result.keptHistory, result.error))
            return result;
        result.historyCopied = true;
    }

    const QString oldSettings = result.oldFolder + kSettingsName;
    if (QFileInfo(oldSettings).isFile()) {
        QFile file(oldSettings);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("Could not read %1: %2").arg(oldSettings, file.errorString());
            return result;
        }
        const QString text = QString::fromLocal8Bit(file.readAll());
        result.customFolder = readXmlItem(text, QStringLiteral("settingsFolderPath"),
                                          QStringLiteral("settings"), XmlReshape::None);
        if (isWindowsPath(result.customFolder))
            result.windowsFolder = std::exchange(result.customFolder, QString());
        result.settingsRead = true;
    }
    result.ok = true;
    return result;
}
