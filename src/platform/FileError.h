#pragma once

#include <QString>
#include <stdexcept>

// A file that could not be opened, read or written. what() holds a readable text naming the file.
class FileError : public std::runtime_error {
public:
    FileError(const QString &path, const QString &reason)
        : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), fPath(path),
          fReason(reason) {}

    const QString &path() const { return fPath; }
    const QString &reason() const { return fReason; }

private:
    QString fPath;
    QString fReason;
};
