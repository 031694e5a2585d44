// Holds one upload as the history lists show it and SendLog.log keeps it.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>

// One upload as the history lists show it and SendLog.log keeps it.
struct LogRecord {
    QString date;
    QString fileName; // the source label of the last capture command when the record was made
    QString url;
    QString comment;
    QString deleteUrl;

    // The cells in column order: "Date", "Filename", "url", "Comment", "Delete url".
    const QString &cell(int column) const;
    QString &cell(int column);

    bool operator==(const LogRecord &) const = default;
};

constexpr int kLogColumnCount = 5;

// The column captions, which are also the tag names of the log file.
const std::array<QString, kLogColumnCount> &logColumns();

// A date and time as the locale writes them: its short date, a space and its long time without the time
// zone; the time is left out at exactly midnight.
QString logDateText(const QDateTime &when, const QLocale &locale);
