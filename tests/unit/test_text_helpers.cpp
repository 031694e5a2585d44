/*
 * Tests the text helpers in table-driven cases: byte counts shown as size text with a chosen or
 * locale decimal separator, URL escaping of byte strings, removal of a substring until none is
 * left, single-pass XML entity decoding, and conversion of Unix seconds to local time. Each
 * failing case prints its input.
 */
#include "QtPrinters.h"
#include "service/ImageInfo.h"
#include "service/TextHelpers.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(SizeToText, UnitsAndTruncation) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1,00 KB"},
        {1536, "1,50 KB"},
        {1034, "1,00 KB"}, // 1,0097 truncated, never rounded up
        {1048575, "1023,99 KB"},
        {1048576, "1,00 MB"},
        {1048576 + 1023, "1,00 MB"}, // the bytes below a whole KB do not count
        {1073741823, "1023,99 MB"},
        {1073741824, "1,00 GB"},
        {5LL * 1073741824 + 536870912, "5,50 GB"},
        {1024LL * 1073741824, "1024,00 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizeToText(c.bytes, u','), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(SizeToText, UsesTheLocaleSeparator) {
    EXPECT_EQ(sizeToText(1536, u'.'), QStringLiteral("1.50 KB"));
    const QString point = QLocale::system().decimalPoint();
    // The expected separator falls back to a comma when the system locale gives an empty decimal
    // point.
    EXPECT_EQ(localeDecimalSeparator(), point.isEmpty() ? QChar(u',') : point.at(0));
    // The one-argument overload must equal passing the locale separator explicitly.
    EXPECT_EQ(sizeToText(1536), sizeToText(1536, localeDecimalSeparator()));
}

// The seven escaped specials are space, #, %, *, +, < and >, written in uppercase hex. Bytes below
// 0x20 and from 0x80 up are escaped, while 0x7f and the other listed ASCII punctuation pass
// unchanged.
TEST(UrlEncodeAnsi, EscapesControlHighAndSevenSpecialBytes) {
    const struct {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"my shot.png", "my%20shot.png"},
        {"a+b.png", "a%2Bb.png"},
        {"#%*+<>", "%23%25%2A%2B%3C%3E"},
        {"Az09.-/&=?_~", "Az09.-/&=?_~"},
        {QByteArray("\x00\x01\x1f\x7f", 4), "%00%01%1F\x7f"},
        {"\x80\xc3\xa9\xff", "%80%C3%A9%FF"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(urlEncodeAnsi(c.in), c.out) << c.in.toHex().constData();
}

TEST(RemoveAll, RemovesUntilNoneIsLeft) {
    const struct {
        const char *text;
        const char *what;
        bool ignoreCase;
        const char *result;
    } cases[] = {
        {".png", ".", false, "png"},   {"a.b.c.", ".", false, "abc"},
        {"ppgg", "pg", false, ""}, // a removal joins the pieces into a new occurrence
        {"aXbxc", "x", false, "aXbc"}, {"aXbxc", "x", true, "abc"},
        {"PpGg", "pg", true, ""},      {"abc", "", false, "abc"},
        {"abc", "abcd", false, "abc"}, {"", "a", false, ""},
    };
    for (const auto &c : cases) {
        QString text = QString::fromLatin1(c.text);
        removeAll(text, QString::fromLatin1(c.what), c.ignoreCase);
        EXPECT_EQ(text, QString::fromLatin1(c.result)) << c.text << " - " << c.what;
    }
}

// Decimal and lowercase-x hex references to any valid code point decode, including the one above
// the BMP. The decoded text is not scanned again, so "&amp;lt;" stays "&lt;". Anything else is
// kept literally: bare ampersands, unknown or uppercase names, uppercase X, empty digits, zero, a
// surrogate, values past 0x10FFFF, signs, and numbers too long to fit.
TEST(DecodeXmlEntities, DecodesEachReferenceOnce) {
    const struct {
        const char *text;
        const char *decoded;
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;&quot;x&quot; &apos;y&apos;&lt;/b&gt;", "<b>\"x\" 'y'</b>"},
        {"&amp;lt;", "&lt;"}, // once, not twice
        {"&#38;&#x26;&#xe9;&#233;&#x1F600;", "&&\u00e9\u00e9\U0001F600"},
        {"a & b; c &d", "a & b; c &d"}, // not references: kept as written
        {"&unknown; &AMP; &#X26; &#x; &#;", "&unknown; &AMP; &#X26; &#x; &#;"},
        {"&#0; &#xD800; &#x110000; &#-1; &#99999999999;", "&#0; &#xD800; &#x110000; &#-1; &#99999999999;"},
        {"&&amp;", "&&"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeXmlEntities(QString::fromUtf8(c.text)), QString::fromUtf8(c.decoded)) << c.text;
}

TEST(UnixToLocal, GivesTheInstantInLocalTime) {
    // Covers the epoch, one second before it (a negative input), and a later instant.
    for (qint64 seconds : {qint64(0), qint64(-1), qint64(1700000000)}) {
        const QDateTime local = unixToLocal(seconds);
        EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(local.toSecsSinceEpoch(), seconds);
        EXPECT_EQ(local, QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime());
    }
}

TEST(UnixToLocal, FollowsTheTimeZone) {
    // The prior TZ value is saved so it can be restored after the checks. A null value means TZ
    // was unset, not set to empty.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "XYZ-3"); // three hours ahead of UTC, no daylight saving time
    const QDateTime epoch = unixToLocal(0);
    EXPECT_EQ(epoch.date(), QDate(1970, 1, 1));
    EXPECT_EQ(epoch.time(), QTime(3, 0));
    // One second before the epoch falls on the previous UTC day, yet it is still 02:59:59 in this
    // zone.
    EXPECT_EQ(unixToLocal(-1).time(), QTime(2, 59, 59));
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
}
