#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's contents in one step: the bytes go to a temporary file beside it, which is flushed to
// disk and renamed over the file, so a crash or a full disk never leaves a truncated file. The file is made
// readable and writable by its owner only. Throws FileError.
void writeFileAtomically(const QString &path, const QByteArray &bytes);

// Creates a folder (and its missing parents) when it does not exist; the folder itself is made owner-only.
// Returns false when it does not exist afterwards.
bool createPrivateFolder(const QString &path);

// The first of path.bak, path.bak.1, ... that names nothing yet (not even a dangling link): where a file that
// must not be lost is kept before it is replaced.
QString freeBackupPath(const QString &path);
