// Writes files so that a crash or a full disk never leaves them half written, and makes private folders.
#pragma once

#include <QByteArray>
#include <QString>

// Who may read a file written by writeFileAtomically.
enum class FileAccess {
    OwnerOnly, // readable and writable by its owner only
    Shared,    // what the file replaced allowed, or what the umask gives a new file
};

// Replaces a file's contents in one step: the bytes go to a temporary file beside the file, every write, the
// sync to disk and the close are checked, and only then is the temporary file renamed over the file, so a
// crash or a full disk never leaves a truncated file and the old one stays. A symbolic link is written
// through: its target is replaced, the link stays. Throws FileError naming path and the system's reason.
void writeFileAtomically(const QString &path, const QByteArray &bytes,
                         FileAccess access = FileAccess::OwnerOnly);

// Creates a folder (and its missing parents) when it does not exist; the folder itself is made owner-only.
// Returns false when it does not exist afterwards.
bool createPrivateFolder(const QString &path);

// The first of path.bak, path.bak.1, ... that names nothing yet (not even a dangling link): where a file that
// must not be lost is kept before it is replaced.
QString freeBackupPath(const QString &path);
