// Formats and decodes the texts the service code needs: sizes, URL encoding, XML entities and Unix times.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>

// A byte count for display: "1023 Bytes", "1,50 KB", "1,00 MB", "2,00 GB" (two decimals, truncated, with the
// locale's decimal separator).
QString sizeToText(qint64 bytes);
// The same with a given decimal separator.
QString sizeToText(qint64 bytes, QChar separator);

// The first character of the user's locale decimal separator, looked up once; "," when there is none.
QChar localeDecimalSeparator();

// Percent-encodes bytes below 32, bytes of 128 and above, and space # % * + < >; other bytes pass unchanged.
QByteArray urlEncodeAnsi(const QByteArray &text);

// The text of an XML element as written, with its character references and the five predefined entities
// (&amp; &lt; &gt; &quot; &apos;) replaced, each once: "&amp;lt;" becomes "&lt;". A reference that is not
// well formed, or names no allowed character, stays as written.
QString decodeXmlEntities(const QString &text);

// Deletes every occurrence of what from text, first occurrence first, until none is left.
void removeAll(QString &text, const QString &what, bool ignoreCase);

// The local date and time of a Unix second (the user's time zone, daylight saving time included).
QDateTime unixToLocal(qint64 seconds);
