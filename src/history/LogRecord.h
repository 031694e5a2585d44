#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <array>

// One upload as the history lists show it and SendLog.log keeps it.
struct TLogRecord {
    QString Date;
    QString Filename; // the source label of the last capture command when the record was made
    QString URL;
    QString Comment;
    QString DeleteURL;

    // The cells in column order: "Date", "Filename", "URL", "Comment", "Delete URL".
    const QString &Cell(int column) const;
    QString &Cell(int column);

    bool operator==(const TLogRecord &) const = default;
};

constexpr int kLogColumnCount = 5;

// The column captions, which are also the tag names of the log file.
const std::array<QString, kLogColumnCount> &LogColumns();

// A date and time as the locale writes them: its short date, a space and its long time without the time
// zone; the time is left out at exactly midnight.
QString LogDateText(const QDateTime &when, const QLocale &locale);
