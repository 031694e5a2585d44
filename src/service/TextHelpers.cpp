/*
 * Small text routines: byte counts scaled into KB, MB or GB with truncated hundredths,
 * percent-encoding of bytes, XML reference decoding, repeated substring removal and Unix seconds
 * to local time. The only state they keep is the decimal separator, which is looked up once.
 */
#include "service/TextHelpers.h"

#include <QLocale>
#include <optional>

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

// The character a reference's name stands for ("amp", "#38", "#x26"); nothing for an unknown or forbidden
// one.
std::optional<char32_t> referencedCharacter(QStringView name) {
    static const struct {
        const char16_t *name;
        char32_t character;
    } kPredefined[] = {{u"amp", U'&'}, {u"lt", U'<'}, {u"gt", U'>'}, {u"quot", U'"'}, {u"apos", U'\''}};
    for (const auto &entity : kPredefined) {
        if (name == QStringView(entity.name))
            return entity.character;
    }
    if (name.size() < 2 || name.front() != u'#')
        return std::nullopt;
    // Only a lower-case x marks hexadecimal. "#x26" reads 0x26 from "26", while "#X26" fails to
    // parse as decimal.
    const bool hex = name.at(1) == u'x';
    const QStringView digits = name.sliced(hex ? 2 : 1);
    bool ok = !digits.isEmpty() && digits.front().isLetterOrNumber(); // no sign, no space
    const uint code = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
    // These are the XML Char ranges without surrogates, so "#0" or "#xD800" stays as written.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF));
    if (!ok || !allowed)
        return std::nullopt;
    return char32_t(code);
}

} // namespace

QString decodeXmlEntities(const QString &text) {
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (; amp >= 0; amp = text.indexOf(u'&', done)) {
        const qsizetype semicolon = text.indexOf(u';', amp + 1);
        const std::optional<char32_t> character =
            semicolon < 0 ? std::nullopt
                          : referencedCharacter(QStringView(text).sliced(amp + 1, semicolon - amp - 1));
        // When there is no semicolon or the name is unknown, the "&" is copied and the search
        // resumes just after it, so in "&&amp;" the second reference still decodes.
        if (!character) {
            out += QStringView(text).sliced(done, amp + 1 - done);
            done = amp + 1;
            continue;
        }
        out += QStringView(text).sliced(done, amp - done);
        const char32_t c = *character;
        out += QString::fromUcs4(&c, 1);
        // Scanning resumes after the semicolon and never runs over the output, so each reference
        // is replaced once.
        done = semicolon + 1;
    }
    out += QStringView(text).sliced(done);
    return out;
}

QString sizeToText(qint64 bytes, QChar separator) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" Bytes");
    const ScaledSize size = scale(bytes);
    QString digits = QString::number(size.hundredths);
    // From 1024 bytes on there are at least three digits (1024 gives 100, "1,00 KB"), so the
    // separator always lands between digits.
    digits.insert(digits.size() - 2, separator);
    return digits + QLatin1String(size.unit);
}

QString sizeToText(qint64 bytes) {
    return sizeToText(bytes, localeDecimalSeparator());
}

QChar localeDecimalSeparator() {
    // The separator is computed at the first call only; a later change of the system locale is not
    // seen.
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
        // Example: removing "ab" from "aabb" leaves "ab", which is found again from max(0, 1 - 2 +
        // 1) = 0, and the text ends empty.
        at = text.indexOf(what, qMax<qsizetype>(0, at - what.size() + 1), cs);
    }
}

QDateTime unixToLocal(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}
