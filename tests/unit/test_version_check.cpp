#include "QtPrinters.h"
#include "app/VersionCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionCheck, AnswersOfTwoLinesOnly) {
    using versioncheck::Answer;
    const struct {
        QByteArray body;
        Answer answer;
    } cases[] = {
        {"Shotlyn\r\n317\r\n", Answer::NewVersion},
        {"Shotlyn\r\n316", Answer::NoNewVersion},
        {"Shotlyn\n2\n", Answer::NoNewVersion},
        {"317\r\n", Answer::Error},                    // one line
        {"Shotlyn\r\n317\r\nmore\r\n", Answer::Error}, // three lines
        {"Shotlyn\r\n317\r\n\r\n", Answer::Error},     // two lines and an empty third
        {"Shotlyn\r\nseven\r\n", Answer::Error},       // no number
        {QByteArray("Shotlyn\r\n400\r\n\0junk\r\nmore", 23), Answer::NewVersion}, // read up to the first NUL
        {"\xEF\xBB\xBFShotlyn\r\n318\r\n", Answer::NewVersion},
        {"", Answer::Error},
    };
    for (const auto &c : cases)
        EXPECT_EQ(versioncheck::parseAnswer(c.body), c.answer) << c.body.toStdString();
}

TEST(VersionCheck, AddressAndClient) {
    EXPECT_EQ(versioncheck::address(QUrl("http://127.0.0.1:8080")).toString(),
              "http://127.0.0.1:8080/apps/versioncheck.php?app=Shotlyn");
    const HttpClientSettings s = versioncheck::clientSettings();
    EXPECT_EQ(s.userAgent, "Mozilla/4.0 (compatible; ICS)");
    EXPECT_EQ(s.accept, "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_TRUE(s.http10);
    EXPECT_EQ(s.maxRedirects, 5);
    EXPECT_EQ(s.stallTimeoutMs, 30000);
}

} // namespace
