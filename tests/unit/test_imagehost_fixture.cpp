/*
 * Checks the ImageHost test fixture, a local HTTP server that each test starts for itself. It
 * takes extra start arguments and answers requests sent through send. It records each request line
 * as JSON until reset, and accepts answer changes through configure. The server lives only as long
 * as its ImageHost object.
 */
#include "ImageHost.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

const QByteArray kVersionCheck = "/apps/versioncheck.php?app=Shotlyn";

TEST(ImageHostFixture, StartsWithExtraArgumentsAndRecordsRequests) {
    // --latest-version 400 sets the version the check reports; the answer is the app name and then
    // the version, each followed by CR LF.
    ImageHost host({QStringLiteral("--latest-version"), QStringLiteral("400")});
    ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
    EXPECT_EQ(host.baseUrl().toString().toStdString(), "http://127.0.0.1:" + std::to_string(host.port()));

    const ImageHost::Reply reply = host.send("GET", kVersionCheck);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Shotlyn\r\n400\r\n");

    const QJsonArray requests = host.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject()[QStringLiteral("request_line")].toString(),
              QStringLiteral("GET ") + QString::fromLatin1(kVersionCheck) + QStringLiteral(" HTTP/1.0"));
    // reset clears the recorded requests and reports success.
    EXPECT_TRUE(host.reset());
    EXPECT_TRUE(host.requests().isEmpty());
}

TEST(ImageHostFixture, ConfigureChangesTheAnswersAndRefusesUnknownSwitches) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
    EXPECT_TRUE(host.configure({{QStringLiteral("version_answer"), QStringLiteral("one line")}}));
    EXPECT_EQ(host.send("GET", kVersionCheck).body, "one line");
    EXPECT_TRUE(host.configure({{QStringLiteral("fail_status"), 500}}));
    EXPECT_EQ(host.send("POST", "/2/upload.xml?key=k&type=file&name=a", "x").status, 500);
    // configure returns false for a switch it does not know.
    EXPECT_FALSE(host.configure({{QStringLiteral("no_such_switch"), true}}));
}

TEST(ImageHostFixture, HostEndsWithTheFixture) {
    quint16 port = 0;
    {
        ImageHost host;
        ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
        port = host.port();
    }
    // Once the host object is destroyed, nothing listens on its port, so the connection attempt
    // times out after two seconds.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(2000));
}

} // namespace
