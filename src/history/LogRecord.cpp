#include "history/LogRecord.h"

#include <QRegularExpression>

const QString &LogRecord::cell(int column) const {
    switch (column) {
    case 0:
        return date;
    case 1:
        return fileName;
    case 2:
        return url;
    case 3:
        return comment;
    default:
        return deleteUrl;
    }
}

QString &LogRecord::cell(int column) {
    return const_cast<QString &>(std::as_const(*this).cell(column));
}

const std::array<QString, kLogColumnCount> &logColumns() {
    static const std::array<QString, kLogColumnCount> columns{
        QStringLiteral("Date"), QStringLiteral("Filename"), QStringLiteral("URL"), QStringLiteral("Comment"),
        QStringLiteral("Delete URL")};
    return columns;
}

namespace {

// Qt's long time formats carry the time zone; a record shows the wall-clock time only.
QString longTimeFormat(const QLocale &locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            out += c;
    }
    return out.trimmed();
}

} // namespace

// The locale's short date with the year in four digits: a two-digit year would stay in the log for good.
QString shortDateFormat(const QLocale &locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    format.replace(twoDigitYear, QStringLiteral("yyyy"));
    return format;
}

QString logDateText(const QDateTime &when, const QLocale &locale) {
    const QString date = locale.toString(when.date(), shortDateFormat(locale));
    if (when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(when.time(), longTimeFormat(locale));
}
