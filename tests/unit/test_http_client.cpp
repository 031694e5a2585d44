#include "HttpClient.h"
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <gtest/gtest.h>

namespace {

HttpClientSettings plain(bool http10) {
    HttpClientSettings settings;
    settings.userAgent = "test agent";
    settings.accept = "*/*";
    settings.contentType = "application/octet-stream";
    settings.http10 = http10;
    return settings;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.isRunning()) << host.error().toStdString(); }

    QUrl url(const QString &path) const { return QUrl(host.baseUrl().toString() + path); }

    ImageHost host;
};

TEST_F(HttpClientTest, EventsArriveInOrderAndChunksAddUpToTheBody) {
    HttpClient client(plain(true));
    QStringList order;
    qint64 sent = 0;
    int chunks = 0;
    int headerStatus = 0;
    QList<QByteArray> headerLines;
    QObject::connect(&client, &HttpClient::headersAboutToBeSent, [&] { order.append("headers out"); });
    QObject::connect(&client, &HttpClient::bodySent, [&](qint64 count) {
        if (chunks++ == 0)
            order.append("body");
        sent += count;
    });
    QObject::connect(&client, &HttpClient::headersReceived, [&](int status, const QList<QByteArray> &lines) {
        order.append("headers in");
        headerStatus = status;
        headerLines = lines;
    });
    QObject::connect(&client, &HttpClient::finished, [&] { order.append("finished"); });

    HttpRequest request;
    request.method = "POST";
    request.url = url(QStringLiteral("/2/upload.xml?key=k&type=file&name=x"));
    request.body = QByteArray(3 * 1024 * 1024 + 17, 'x'); // not a picture: the host refuses it with 400
    const HttpResponse response = client.exec(request);

    EXPECT_FALSE(response.failed()) << response.errorText.toStdString();
    EXPECT_EQ(order, (QStringList{"headers out", "body", "headers in", "finished"}));
    EXPECT_EQ(sent, request.body.size());
    EXPECT_GT(chunks, 1);
    EXPECT_EQ(headerStatus, 400);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.headerLines, headerLines);
    EXPECT_TRUE(response.headerLines.contains("Content-Type: text/xml; charset=utf-8"));
    EXPECT_TRUE(response.body.contains("<error><message>"));
    EXPECT_FALSE(client.busy());
}

TEST_F(HttpClientTest, KeepsTheConnectionAliveAndSpeaksTheVersionAsked) {
    for (bool http10 : {true, false}) {
        ASSERT_TRUE(host.reset());
        HttpClientSettings settings = plain(http10);
        settings.connection = "keep-alive";
        HttpClient client(settings);
        HttpRequest request;
        request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
        for (int i = 0; i < 2; ++i) {
            const HttpResponse response = client.exec(request);
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "Shotlyn\r\n316\r\n");
        }
        const QJsonArray requests = host.requests();
        ASSERT_EQ(requests.size(), 2);
        const QJsonObject first = requests[0].toObject();
        EXPECT_EQ(first[QStringLiteral("version")].toString(), http10 ? "HTTP/1.0" : "HTTP/1.1");
        EXPECT_EQ(first[QStringLiteral("connection")], requests[1].toObject()[QStringLiteral("connection")]);
        EXPECT_EQ(first[QStringLiteral("method")].toString(), QStringLiteral("GET"));
    }
}

TEST_F(HttpClientTest, RequestHeadersReplaceSettingsOfTheSameName) {
    HttpClient client(plain(true));
    client.setReferer("https://site.example/");
    HttpRequest request;
    request.method = "PUT";
    request.url = url(QStringLiteral("/nothing"));
    request.body = "abc";
    request.extraHeaders = {{"content-type", "text/plain"}, {"X-Extra", "1"}};
    client.exec(request);
    const QJsonObject recorded = host.requests()[0].toObject();
    EXPECT_EQ(recorded[QStringLiteral("method")].toString(), QStringLiteral("PUT"));
    QStringList headers;
    for (const QJsonValue &pair : recorded[QStringLiteral("headers")].toArray())
        headers.append(pair[0].toString() + QStringLiteral(": ") + pair[1].toString());
    EXPECT_TRUE(headers.contains(QStringLiteral("content-type: text/plain")));
    EXPECT_TRUE(headers.contains(QStringLiteral("X-Extra: 1")));
    EXPECT_TRUE(headers.contains(QStringLiteral("Referer: https://site.example/")));
    EXPECT_EQ(headers.filter(QStringLiteral("content-type"), Qt::CaseInsensitive).size(), 1);
    EXPECT_TRUE(headers.filter(QStringLiteral("Expect"), Qt::CaseInsensitive).isEmpty());
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
    HttpClient client(plain(true));
    HttpRequest request;
    request.url = QUrl(QStringLiteral("file:///etc/hostname"));
    const HttpResponse response = client.exec(request);
    EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_FALSE(response.errorText.isEmpty());
}

} // namespace
