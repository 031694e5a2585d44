#include "UploadHistory.h"

#include "AtomicFile.h"
#include "FileError.h"
#include "LogFormat.h"
#include "xSettings.h"

#include <QFile>
#include <QFileInfo>

TUploadHistory::TUploadHistory(const TSettingsStore &settings, const QString &dataFolder, bool extraInstance)
    : fSettings(settings), fDataFolder(dataFolder), fExtraInstance(extraInstance) {}

QString TUploadHistory::LogPath() const {
    return fDataFolder + QStringLiteral("SendLog.log");
}

TLogRecord TUploadHistory::MakeRecord(const QString &url, const QString &delUrl) const {
    return {LogDateText(Clock(), QLocale()), CaptureLabel ? CaptureLabel() : QString(), url, QString(),
            delUrl};
}

void TUploadHistory::AddLog(const QString &url, const QString &delUrl) {
    if (fSettings.GetSettingBool(QStringLiteral("settingsEnableLog"))) {
        fLog.Append(MakeRecord(url, delUrl));
        SaveLoggingLog();
    }
    fSession.Append(MakeRecord(url, delUrl));
}

void TUploadHistory::LoadLoggingLog() {
    if (fExtraInstance)
        return;
    QFile file(LogPath());
    if (!file.exists())
        return;
    // Whatever happens below, the file on disk may hold records the list does not.
    fKeepOldFile = true;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        ReportProblem(QStringLiteral("The upload history %1 could not be read: %2\nUploads go on, "
                                     "and the file is not replaced while it holds records not read.")
                          .arg(LogPath(), file.errorString()));
        return;
    }
    TLogContents contents = ParseLog(bytes);
    fKeepOldFile = !contents.intact;
    fLog.ReplaceAll(std::move(contents.records));
}

void TUploadHistory::SaveLoggingLog() {
    if (fExtraInstance || !QFileInfo(fDataFolder).isDir())
        return;
    if (fKeepOldFile && !KeepOldFileAside())
        return;
    try {
        WriteFileAtomically(LogPath(), FileBytes());
    } catch (const FileError &e) {
        ReportProblem(QStringLiteral("The upload history could not be saved: %1\nUploads go on; the "
                                     "history is saved again with the next change.")
                          .arg(QString::fromStdString(e.what())));
    }
}

// Appends the rows added since the last save to the bytes kept from it; any other change rebuilds them.
const QByteArray &TUploadHistory::FileBytes() {
    const qsizetype rows = fLog.rowCount();
    if (fLog.Rewrites() != fBytesRewrites || fBytesRecords > rows) {
        fBytes = LogBytes(fLog.Records());
    } else {
        for (qsizetype i = fBytesRecords; i < rows; ++i)
            fBytes += LogRecordBytes(fLog.Record(int(i)));
    }
    fBytesRecords = rows;
    fBytesRewrites = fLog.Rewrites();
    return fBytes;
}

// Copies the file as it is to the first free SendLog.log.bak, .bak.1, ... name; never over an earlier copy.
bool TUploadHistory::KeepOldFileAside() {
    const QString path = LogPath();
    if (!QFileInfo::exists(path)) {
        fKeepOldFile = false;
        return true;
    }
    QString copy = path + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".bak.") + QString::number(n);
    QFile source(path);
    if (!source.copy(copy)) {
        ReportProblem(QStringLiteral("The upload history %1 could not be copied aside (%2), so it is not "
                                     "replaced. New uploads are listed but not saved.")
                          .arg(path, source.errorString()));
        return false;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    fKeepOldFile = false;
    if (Report)
        Report(QStringLiteral("Some of the upload history in %1 could not be read. The file was kept as "
                              "%2; the records that could be read are saved in its place.")
                   .arg(path, copy));
    return true;
}

void TUploadHistory::ReportProblem(const QString &text) {
    if (fProblemReported)
        return;
    fProblemReported = true;
    if (Report)
        Report(text);
}
