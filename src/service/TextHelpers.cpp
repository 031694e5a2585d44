#include "TextHelpers.h"

#include <QLocale>

namespace {

// Truncated hundredths of the unit that fits the byte count, and the unit's name.
struct ScaledSize {
    qint64 hundredths;
    const char *unit;
};

ScaledSize scale(qint64 bytes) {
    if (bytes < 1048576)
        return {bytes * 100 / 1024, " KB"};
    if (bytes < 1073741824)
        return {bytes / 1024 * 100 / 1024, " MB"};
    return {bytes / 1024 / 1024 * 100 / 1024, " GB"};
}

bool needsEscape(unsigned char c) {
    switch (c) {
    case ' ':
    case '#':
    case '%':
    case '*':
    case '+':
    case '<':
    case '>':
        return true;
    default:
        return c < 32 || c >= 128;
    }
}

} // namespace

QString sizeToText(qint64 bytes, QChar separator) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Bytes");
    const ScaledSize size = scale(bytes);
    QString digits = QString::number(size.hundredths);
    digits.insert(digits.size() - 2, separator);
    return digits + QLatin1String(size.unit);
}

QString sizeToText(qint64 bytes) {
    return sizeToText(bytes, localeDecimalSeparator());
}

QChar localeDecimalSeparator() {
    static const QChar separator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.isEmpty() ? QChar(u',') : point.at(0);
    }();
    return separator;
}

QByteArray urlEncodeAnsi(const QByteArray &text) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        } else {
            out.append(ch);
        }
    }
    return out;
}

void removeAll(QString &text, const QString &what, bool ignoreCase) {
    if (what.isEmpty())
        return;
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // A removal may join two pieces into a new occurrence; it can only start where it overlaps the joint.
    for (qsizetype at = text.indexOf(what, 0, cs); at >= 0;) {
        text.remove(at, what.size());
        at = text.indexOf(what, qMax<qsizetype>(0, at - what.size() + 1), cs);
    }
}

QDateTime unixToLocal(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}
