// Keeps this run's uploads and the saved history in SendLog.log, never losing another run's records.
#pragma once

#include "history/RecordList.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <optional>

class SettingsStore;

// The upload history: this run's records ("Current Session", never saved) and the history list kept in
// SendLog.log in the data folder. A save that only adds records appends their bytes when the file is still
// the one this object last wrote or read (same file, size, times and last bytes); any other save replaces the
// file whole and atomically. A file another process changed meanwhile is read again first and its changes
// are merged into the list (see mergeLogRecords), so a save never drops another run's records. A file that
// holds more than the records read from it (a record cut short by a crash while it was appended, too) is
// copied aside once before it is first replaced, so nothing is lost.
class UploadHistory {
public:
    // An extra instance neither loads nor saves the file.
    UploadHistory(const SettingsStore &settings, const QString &dataFolder, bool extraInstance);

    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Tells the user about a file that cannot be used (once a run) and where a damaged file was kept.
    std::function<void(const QString &text)> report;

    // Records one successful upload: in the history (and the file) when logging is on, and in this run's
    // list. label: the record's "Filename", the source label of the picture ("[capture]", ...).
    void recordUpload(const QString &url, const QString &delUrl, const QString &label = {});
    void loadLog();
    // Reads the file again unless it is still the one this object last wrote or read.
    void loadLogIfChanged();
    void saveLog();

    RecordList &sessionRecords() { return m_session; }
    RecordList &logRecords() { return m_log; }
    QString logPath() const;
    bool extraInstance() const { return m_extraInstance; }

private:
    LogRecord makeRecord(const QString &url, const QString &delUrl, const QString &label) const;
    const QByteArray &fileBytes();
    // What identifies the file and shows a change to it.
    struct FileState {
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0, changedNs = 0;
        friend bool operator==(const FileState &, const FileState &) = default;
    };

    static std::optional<FileState> stateOf(int fd);
    bool fileIsTheOneKnown(int fd) const;
    bool appendToFile();
    void mergeFileChanges();
    void rememberFile();
    bool keepOldFileAside();
    void reportProblem(const QString &text);

    const SettingsStore &m_settings;
    const QString m_dataFolder;
    const bool m_extraInstance;
    RecordList m_session;
    RecordList m_log;
    // The file's bytes for the first m_bytesRecords rows, valid while the list had no other change since.
    QByteArray m_bytes;
    qsizetype m_bytesRecords = 0;
    quint64 m_bytesRewrites = ~quint64(0);
    // Whether m_bytes were read from the file and not yet compared with what saving the rows writes.
    bool m_bytesUnchecked = false;
    // The file as it was after the last write or read, when it held the first m_fileBytes of m_bytes;
    // m_fileBytes < 0 while that is not known.
    FileState m_file;
    qsizetype m_fileBytes = -1;
    // The records the file held when this object last read or wrote it.
    QList<LogRecord> m_fileRecords;
    bool m_keepOldFile = false;
    bool m_problemReported = false;
};
