#include "UploadHistory.h"

#include "AtomicFile.h"
#include "FileError.h"
#include "LogFormat.h"
#include "SettingsStore.h"

#include <QFile>
#include <QFileInfo>

UploadHistory::UploadHistory(const SettingsStore &settings, const QString &dataFolder, bool extraInstance)
    : m_settings(settings), m_dataFolder(dataFolder), m_extraInstance(extraInstance) {}

QString UploadHistory::logPath() const {
    return m_dataFolder + QStringLiteral("SendLog.log");
}

LogRecord UploadHistory::makeRecord(const QString &url, const QString &delUrl) const {
    return {logDateText(clock(), QLocale()), captureLabel ? captureLabel() : QString(), url, QString(),
            delUrl};
}

void UploadHistory::recordUpload(const QString &url, const QString &delUrl) {
    if (m_settings.boolSetting(QStringLiteral("settingsEnableLog"))) {
        m_log.append(makeRecord(url, delUrl));
        saveLog();
    }
    m_session.append(makeRecord(url, delUrl));
}

void UploadHistory::loadLog() {
    if (m_extraInstance)
        return;
    QFile file(logPath());
    if (!file.exists())
        return;
    // Whatever happens below, the file on disk may hold records the list does not.
    m_keepOldFile = true;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        reportProblem(QStringLiteral("The upload history %1 could not be read: %2\nUploads go on, "
                                     "and the file is not replaced while it holds records not read.")
                          .arg(logPath(), file.errorString()));
        return;
    }
    LogContents contents = parseLog(bytes);
    m_keepOldFile = !contents.intact;
    m_log.replaceAll(std::move(contents.records));
}

void UploadHistory::saveLog() {
    if (m_extraInstance || !QFileInfo(m_dataFolder).isDir())
        return;
    if (m_keepOldFile && !keepOldFileAside())
        return;
    try {
        writeFileAtomically(logPath(), fileBytes());
    } catch (const FileError &e) {
        reportProblem(QStringLiteral("The upload history could not be saved: %1\nUploads go on; the "
                                     "history is saved again with the next change.")
                          .arg(QString::fromStdString(e.what())));
    }
}

// Appends the rows added since the last save to the bytes kept from it; any other change rebuilds them.
const QByteArray &UploadHistory::fileBytes() {
    const qsizetype rows = m_log.rowCount();
    if (m_log.rewrites() != m_bytesRewrites || m_bytesRecords > rows) {
        m_bytes = logBytes(m_log.records());
    } else {
        for (qsizetype i = m_bytesRecords; i < rows; ++i)
            m_bytes += logRecordBytes(m_log.record(int(i)));
    }
    m_bytesRecords = rows;
    m_bytesRewrites = m_log.rewrites();
    return m_bytes;
}

// Copies the file as it is to the first free SendLog.log.bak, .bak.1, ... name; never over an earlier copy.
bool UploadHistory::keepOldFileAside() {
    const QString path = logPath();
    if (!QFileInfo::exists(path)) {
        m_keepOldFile = false;
        return true;
    }
    QString copy = path + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".bak.") + QString::number(n);
    QFile source(path);
    if (!source.copy(copy)) {
        reportProblem(QStringLiteral("The upload history %1 could not be copied aside (%2), so it is not "
                                     "replaced. New uploads are listed but not saved.")
                          .arg(path, source.errorString()));
        return false;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_keepOldFile = false;
    if (report)
        report(QStringLiteral("Some of the upload history in %1 could not be read. The file was kept as "
                              "%2; the records that could be read are saved in its place.")
                   .arg(path, copy));
    return true;
}

void UploadHistory::reportProblem(const QString &text) {
    if (m_problemReported)
        return;
    m_problemReported = true;
    if (report)
        report(text);
}
