#include "platform/AtomicFile.h"

#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameTries = 100;

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write to path reaches, as the system follows symbolic links. The path is never cleaned: a
// relative target such as "../x" belongs to the link's real folder, which ".." taken out of the text would
// miss when that folder is itself reached through a link.
QByteArray writeTarget(const QString &path) {
    QByteArray current =
        QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.constData(), target, sizeof target);
        if (length < 0)
            return current; // not a link (or not there yet): the file itself is written
        if (length >= ssize_t(sizeof target))
            throw FileError(path, systemReason(ENAMETOOLONG));
        const QByteArray link(target, length);
        current = link.startsWith('/') ? link : current.left(current.lastIndexOf('/') + 1) + link;
    }
    throw FileError(path, systemReason(ELOOP));
}

// Closes a descriptor and removes the temporary file it was opened on unless the file was kept.
class TemporaryFile {
public:
    TemporaryFile(const QByteArray &target, mode_t mode) {
        for (int attempt = 0; attempt < kMaxNameTries && m_fd < 0; ++attempt) {
            m_name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        m_error = m_fd < 0 ? errno : 0;
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept && !m_name.isEmpty())
            ::unlink(m_name.constData());
    }

    int openError() const { return m_error; }

    // Each step returns 0 or the errno of its failure.
    int setMode(mode_t mode) const { return ::fchmod(m_fd, mode) == 0 ? 0 : errno; }

    int write(const QByteArray &bytes) const {
        const char *at = bytes.constData();
        for (qsizetype left = bytes.size(); left > 0;) {
            const ssize_t put = ::write(m_fd, at, size_t(left));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : ENOSPC;
            at += put;
            left -= put;
        }
        return 0;
    }

    // Syncs and closes the file: a full disk may show only here.
    int finish() {
        const int synced = ::fsync(m_fd) == 0 ? 0 : errno;
        const int closed = ::close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        return synced ? synced : closed;
    }

    int renameOver(const QByteArray &target) {
        if (::rename(m_name.constData(), target.constData()) != 0)
            return errno;
        m_kept = true;
        return 0;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_error = 0;
    bool m_kept = false;
};

// The permissions the new file gets: owner-only, or those of the file it replaces (a new file's come from
// the umask through the mode it is created with).
std::optional<mode_t> keptMode(const QByteArray &target) {
    struct stat st;
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_mode & 07777;
}

// Makes the rename durable; a folder that cannot be synced (some file systems) leaves the file written.
void syncFolderOf(const QByteArray &target) {
    const QByteArray folder = target.left(std::max<qsizetype>(target.lastIndexOf('/'), 1));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access) {
    const QByteArray target = writeTarget(path);
    const bool ownerOnly = access == FileAccess::OwnerOnly;
    TemporaryFile file(target, ownerOnly ? 0600 : 0666);
    if (file.openError())
        throw FileError(path, systemReason(file.openError()));
    const std::optional<mode_t> mode = ownerOnly ? std::optional<mode_t>(0600) : keptMode(target);
    int error = mode ? file.setMode(*mode) : 0;
    if (!error)
        error = file.write(bytes);
    if (!error)
        error = file.finish();
    if (!error)
        error = file.renameOver(target);
    if (error)
        throw FileError(path, systemReason(error));
    syncFolderOf(target);
}

bool createPrivateFolder(const QString &path) {
    const QFileInfo folder(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (folder.isDir())
        return true;
    const QDir parent = folder.dir();
    if (!parent.exists() && !QDir().mkpath(parent.absolutePath()))
        return false;
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    return parent.mkdir(folder.fileName(), ownerOnly) || QFileInfo(folder.absoluteFilePath()).isDir();
}

QString freeBackupPath(const QString &path) {
    QString candidate = path + QStringLiteral(".bak");
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".bak.") + QString::number(n);
    return candidate;
}
