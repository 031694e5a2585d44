#include "ImageHost.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

const QByteArray kVersionCheck = "/apps/versioncheck.php?app=Shotlyn";

TEST(ImageHostFixture, StartsWithExtraArgumentsAndRecordsRequests) {
    ImageHost host({QStringLiteral("--latest-version"), QStringLiteral("400")});
    ASSERT_TRUE(host.IsRunning()) << host.Error().toStdString();
    EXPECT_EQ(host.BaseUrl().toString().toStdString(), "http://127.0.0.1:" + std::to_string(host.Port()));

    const ImageHost::Reply reply = host.Send("GET", kVersionCheck);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Shotlyn\r\n400\r\n");

    const QJsonArray requests = host.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject()[QStringLiteral("request_line")].toString(),
              QStringLiteral("GET ") + QString::fromLatin1(kVersionCheck) + QStringLiteral(" HTTP/1.0"));
    EXPECT_TRUE(host.Reset());
    EXPECT_TRUE(host.Requests().isEmpty());
}

TEST(ImageHostFixture, ConfigureChangesTheAnswersAndRefusesUnknownSwitches) {
    ImageHost host;
    ASSERT_TRUE(host.IsRunning()) << host.Error().toStdString();
    EXPECT_TRUE(host.Configure({{QStringLiteral("version_answer"), QStringLiteral("one line")}}));
    EXPECT_EQ(host.Send("GET", kVersionCheck).body, "one line");
    EXPECT_TRUE(host.Configure({{QStringLiteral("fail_status"), 500}}));
    EXPECT_EQ(host.Send("POST", "/2/upload.xml?key=k&type=file&name=a", "x").status, 500);
    EXPECT_FALSE(host.Configure({{QStringLiteral("no_such_switch"), true}}));
}

TEST(ImageHostFixture, HostEndsWithTheFixture) {
    quint16 port = 0;
    {
        ImageHost host;
        ASSERT_TRUE(host.IsRunning()) << host.Error().toStdString();
        port = host.Port();
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(2000));
}

} // namespace
