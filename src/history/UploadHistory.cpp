#include "history/UploadHistory.h"

#include "history/LogFormat.h"
#include "history/LogMerge.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How many of the file's last bytes are compared with the ones written before anything is appended.
constexpr qsizetype kTailCheckBytes = 256;

// Retries a call that a signal interrupted.
template <typename F> auto retried(F f) {
    decltype(f()) result;
    do
        result = f();
    while (result < 0 && errno == EINTR);
    return result;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    const int m_fd;
};

qint64 nanoseconds(const timespec &t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether bytes were read whole from fd at offset.
bool readAt(int fd, char *bytes, qsizetype count, qint64 offset) {
    while (count > 0) {
        const ssize_t got = retried([&] { return ::pread(fd, bytes, size_t(count), off_t(offset)); });
        if (got <= 0)
            return false;
        bytes += got;
        count -= got;
        offset += got;
    }
    return true;
}

bool writeAll(int fd, const char *bytes, qsizetype count) {
    while (count > 0) {
        const ssize_t put = retried([&] { return ::write(fd, bytes, size_t(count)); });
        if (put <= 0)
            return false;
        bytes += put;
        count -= put;
    }
    return true;
}

} // namespace

UploadHistory::UploadHistory(const SettingsStore &settings, const QString &dataFolder, bool extraInstance)
    : m_settings(settings), m_dataFolder(dataFolder), m_extraInstance(extraInstance) {}

QString UploadHistory::logPath() const {
    return m_dataFolder + QStringLiteral("SendLog.log");
}

LogRecord UploadHistory::makeRecord(const QString &url, const QString &delUrl, const QString &label) const {
    return {logDateText(clock(), QLocale()), label, url, QString(), delUrl};
}

void UploadHistory::recordUpload(const QString &url, const QString &delUrl, const QString &label) {
    if (m_settings.value(BoolSetting::KeepHistory)) {
        m_log.append(makeRecord(url, delUrl, label));
        saveLog();
    }
    m_session.append(makeRecord(url, delUrl, label));
}

void UploadHistory::loadLog() {
    if (m_extraInstance)
        return;
    QFile file(logPath());
    if (!file.exists())
        return;
    // Whatever happens below, the file on disk may hold records the list does not.
    m_keepOldFile = true;
    m_fileBytes = -1;
    QByteArray bytes;
    std::optional<FileState> readState;
    if (file.open(QIODevice::ReadOnly)) {
        readState = stateOf(file.handle()); // before reading: a change while reading shows as a change
        bytes = file.readAll();
    }
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        reportProblem(QStringLiteral("The upload history %1 could not be read: %2\nUploads go on, "
                                     "and the file is not replaced while it holds records not read.")
                          .arg(logPath(), file.errorString()));
        return;
    }
    LogContents contents = parseLog(bytes);
    m_keepOldFile = !contents.intact;
    m_fileRecords = contents.records;
    m_log.replaceAll(std::move(contents.records));
    // Kept as the file's bytes for these rows, to append to, once the first save found them to be what
    // saving the rows writes (so loading costs no more than reading).
    if (contents.intact && readState && readState->size == bytes.size()) {
        m_bytes = std::move(bytes);
        m_bytesRecords = m_log.rowCount();
        m_bytesRewrites = m_log.rewrites();
        m_bytesUnchecked = true;
        m_file = *readState;
        m_fileBytes = m_bytes.size();
    }
}

void UploadHistory::loadLogIfChanged() {
    if (m_extraInstance)
        return;
    const bool listIsFile = m_fileBytes == m_bytes.size() && m_bytesRecords == m_log.rowCount() &&
                            m_bytesRewrites == m_log.rewrites();
    if (listIsFile) {
        const Descriptor file(
            retried([&] { return ::open(QFile::encodeName(logPath()), O_RDONLY | O_CLOEXEC); }));
        if (file.fd() >= 0 && fileIsTheOneKnown(file.fd()))
            return;
    }
    loadLog();
}

std::optional<UploadHistory::FileState> UploadHistory::stateOf(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileState{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim)};
}

// Whether the open file is the same file, of the same size and times, as after the last write or read, and
// ends in the bytes written then.
bool UploadHistory::fileIsTheOneKnown(int fd) const {
    if (m_fileBytes < 0 || stateOf(fd) != m_file || m_file.size != m_fileBytes)
        return false;
    const qsizetype n = std::min(kTailCheckBytes, m_fileBytes);
    QByteArray tail(n, Qt::Uninitialized);
    return readAt(fd, tail.data(), n, m_fileBytes - n) &&
           QByteArrayView(tail) == QByteArrayView(m_bytes).sliced(m_fileBytes - n, n);
}

// Appends the bytes of m_bytes past the ones in the file, when the file is still the one known, and makes
// them durable. A failed write is taken back, so the file is left as it was.
bool UploadHistory::appendToFile() {
    const Descriptor file(
        retried([&] { return ::open(QFile::encodeName(logPath()), O_RDWR | O_APPEND | O_CLOEXEC); }));
    if (file.fd() < 0 || !fileIsTheOneKnown(file.fd()))
        return false;
    const QByteArrayView added = QByteArrayView(m_bytes).sliced(m_fileBytes);
    if (added.isEmpty())
        return true;
    if (!writeAll(file.fd(), added.data(), added.size()) || ::fsync(file.fd()) != 0) {
        // Should this fail too, the whole file written next replaces what is left.
        [[maybe_unused]] const int undone = ::ftruncate(file.fd(), off_t(m_fileBytes));
        m_fileBytes = -1;
        return false;
    }
    const std::optional<FileState> state = stateOf(file.fd());
    m_fileBytes = state && state->size == m_bytes.size() ? m_bytes.size() : -1;
    if (state)
        m_file = *state;
    return true;
}

// Notes the state of the file just written from m_bytes.
void UploadHistory::rememberFile() {
    const Descriptor file(
        retried([&] { return ::open(QFile::encodeName(logPath()), O_RDONLY | O_CLOEXEC); }));
    const std::optional<FileState> state = stateOf(file.fd());
    m_fileBytes = state && state->size == m_bytes.size() ? m_bytes.size() : -1;
    if (state)
        m_file = *state;
}

// Reads the file again when it is not the one this object last read or wrote, and merges what changed in it
// into the list. A file that is gone has nothing to give.
void UploadHistory::mergeFileChanges() {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly) || fileIsTheOneKnown(file.handle()))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_keepOldFile = true; // not replaced unless a copy of it can be kept
        return;
    }
    const LogContents contents = parseLog(bytes);
    m_keepOldFile = m_keepOldFile || !contents.intact;
    QList<LogRecord> merged =
        mergeLogRecords(m_fileRecords, m_log.records(), contents.records, contents.intact);
    if (merged != m_log.records())
        m_log.replaceAll(std::move(merged));
}

void UploadHistory::saveLog() {
    if (m_extraInstance || !QFileInfo(m_dataFolder).isDir())
        return;
    mergeFileChanges();
    if (m_keepOldFile && !keepOldFileAside())
        return;
    // Only rows added since the file was last written or read: their bytes can be appended.
    const bool onlyAdded =
        m_fileBytes >= 0 && m_log.rewrites() == m_bytesRewrites && m_bytesRecords <= m_log.rowCount();
    fileBytes();
    if (onlyAdded && appendToFile()) {
        m_fileRecords = m_log.records();
        return;
    }
    m_fileBytes = -1;
    try {
        writeFileAtomically(logPath(), m_bytes);
        m_fileRecords = m_log.records();
        rememberFile();
    } catch (const FileError &e) {
        reportProblem(QStringLiteral("The upload history could not be saved: %1\nUploads go on; the "
                                     "history is saved again with the next change.")
                          .arg(QString::fromStdString(e.what())));
    }
}

// Appends the rows added since the last save to the bytes kept from it; any other change rebuilds them.
const QByteArray &UploadHistory::fileBytes() {
    const qsizetype rows = m_log.rowCount();
    if (m_bytesUnchecked) {
        m_bytesUnchecked = false;
        if (m_log.rewrites() == m_bytesRewrites && m_bytesRecords <= rows &&
            logBytes(m_log.records().first(m_bytesRecords)) != m_bytes)
            m_bytesRewrites = ~quint64(0); // written some other way: the whole file is written anew
    }
    if (m_log.rewrites() != m_bytesRewrites || m_bytesRecords > rows) {
        m_bytes = logBytes(m_log.records());
        m_fileBytes = -1;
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
    const QString copy = freeBackupPath(path);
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
