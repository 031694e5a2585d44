// Defines the error thrown when a file cannot be opened, read or written.
#pragma once

#include <QString>
#include <stdexcept>

// A file that could not be opened, read or written. what() holds a readable text naming the file.
class FileError : public std::runtime_error {
public:
    FileError(const QString &path, const QString &reason)
        : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_path(path),
          m_reason(reason) {}

    const QString &path() const { return m_path; }
    const QString &reason() const { return m_reason; }

private:
    QString m_path;
    QString m_reason;
};
