#pragma once

#include "RecordList.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>

class TSettingsStore;

// The upload history: this run's records ("Current Session", never saved) and the history list kept in
// SendLog.log in the data folder. The file is replaced whole and atomically on every save. A file that holds
// more than the records read from it is copied aside once before it is first replaced, so nothing is lost.
class TUploadHistory {
public:
    // An extra instance neither loads nor saves the file.
    TUploadHistory(const TSettingsStore &settings, const QString &dataFolder, bool extraInstance);

    // The "Filename" of new records: the source label of the last capture command.
    std::function<QString()> CaptureLabel;
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    // Tells the user about a file that cannot be used (once a run) and where a damaged file was kept.
    std::function<void(const QString &text)> Report;

    // Records one successful upload: in the history (and the file) when logging is on, and in this run's
    // list.
    void AddLog(const QString &url, const QString &delUrl);
    void LoadLoggingLog();
    void SaveLoggingLog();

    TRecordList &Session() { return fSession; }
    TRecordList &Log() { return fLog; }
    QString LogPath() const;
    bool ExtraInstance() const { return fExtraInstance; }

private:
    TLogRecord MakeRecord(const QString &url, const QString &delUrl) const;
    const QByteArray &FileBytes();
    bool KeepOldFileAside();
    void ReportProblem(const QString &text);

    const TSettingsStore &fSettings;
    const QString fDataFolder;
    const bool fExtraInstance;
    TRecordList fSession;
    TRecordList fLog;
    // The file's bytes for the first fBytesRecords rows, valid while the list had no other change since.
    QByteArray fBytes;
    qsizetype fBytesRecords = 0;
    quint64 fBytesRewrites = ~quint64(0);
    bool fKeepOldFile = false;
    bool fProblemReported = false;
};
