#include "HttpExchange.h"
#include "ImageHost.h"
#include "QtPrinters.h"
#include "service/HttpClient.h"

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
    const HttpResponse response = runToEnd(client, request);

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
            const HttpResponse response = runToEnd(client, request);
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
    runToEnd(client, request);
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
    const HttpResponse response = runToEnd(client, request);
    EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_FALSE(response.errorText.isEmpty());
}

TEST(HttpTransport, PlainHttpOnlyToThisMachine) {
    const QList<QPair<QString, bool>> cases = {
        {"https://api.example.com/2/upload.xml", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.0.0.9/", true},
        {"http://localhost/", true},
        {"http://LOCALHOST:1/", true},
        {"http://[::1]:5/", true},
        {"http://api.example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"https:///path", false},
        {"file:///etc/hostname", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(isSecureOrLocal(QUrl(url)), allowed) << url.toStdString();

    HttpClient client(plain(true));
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://192.0.2.1/2/upload.xml?key=secret"));
    const HttpResponse response = runToEnd(client, request);
    EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
    EXPECT_TRUE(response.errorText.startsWith(QLatin1String("Plain HTTP")))
        << response.errorText.toStdString();
    EXPECT_FALSE(response.errorText.contains(QLatin1String("secret")));
    EXPECT_EQ(response.effectiveUrl, request.url);
}

// 0.0.0.0 is no loopback address to the client, yet the kernel takes it to this machine: a request that goes
// out reaches the stand-in host, and nothing leaves loopback either way.
TEST_F(HttpClientTest, PlainHttpOffThisMachineOnlyWhenAllowed) {
    const QString offMachine = QStringLiteral("http://0.0.0.0:%1").arg(host.port());
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        HttpClientSettings settings = plain(false);
        settings.allowPlainHttp = allowed;
        HttpClient client(settings);

        ASSERT_TRUE(host.reset());
        HttpRequest request;
        request.url = QUrl(offMachine + QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
        HttpResponse response = runToEnd(client, request);
        EXPECT_EQ(response.effectiveUrl, request.url);
        if (allowed) {
            EXPECT_EQ(response.status, 200) << response.errorText.toStdString();
        } else {
            EXPECT_TRUE(response.errorText.startsWith(QLatin1String("Plain HTTP")))
                << response.errorText.toStdString();
        }
        EXPECT_EQ(host.requests().size(), allowed ? 1 : 0);

        // Redirects: to plain HTTP off this machine as the request itself; a body still never goes elsewhere.
        ASSERT_TRUE(host.configure({{"redirect_to", offMachine}, {"redirect_status", 307}}));
        for (const QByteArray method : {"GET", "POST"}) {
            ASSERT_TRUE(host.reset());
            request.method = method;
            request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
            request.body = method == "POST" ? QByteArray("picture") : QByteArray();
            response = runToEnd(client, request);
            const bool followed = allowed && method == "GET";
            EXPECT_EQ(response.failed(), !followed) << method.constData();
            EXPECT_EQ(host.requests().size(), followed ? 2 : 1) << method.constData();
            EXPECT_EQ(response.effectiveUrl.host(), followed ? "0.0.0.0" : "127.0.0.1");
        }
        ASSERT_TRUE(host.configure({{"redirect_to", QJsonValue::Null}}));
    }
}

TEST_F(HttpClientTest, AnswersAreCutAtTheirCap) {
    HttpClientSettings settings = plain(true);
    settings.maxAnswerBytes = 300000;
    HttpClient client(settings);
    HttpRequest request;
    request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
    struct Case {
        QJsonObject switches;
        bool refused;
    };
    const QList<Case> cases = {
        {{{"huge_answer", 300000}}, false},
        {{{"huge_answer", 300001}}, true},
        {{{"huge_answer", 0}, {"endless_answer", true}}, true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(host.configure(c.switches));
        const HttpResponse response = runToEnd(client, request);
        if (c.refused) {
            EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
            EXPECT_TRUE(response.errorText.startsWith(QLatin1String("The answer is larger than")))
                << response.errorText.toStdString();
            EXPECT_TRUE(response.body.isEmpty());
        } else {
            EXPECT_FALSE(response.failed()) << response.errorText.toStdString();
            EXPECT_EQ(response.body.size(), 300000);
        }
    }
}

TEST_F(HttpClientTest, HeadersWithControlCharactersAreNotSent) {
    struct Case {
        QByteArray name;
        QByteArray value;
        bool sent;
    };
    const QList<Case> cases = {
        {"Authorization", "OAuth oauth_verifier=\"1234\r\n\"", false},
        {"Authorization", "OAuth a=1\nX-Injected: 1", false},
        {"X-Test", QByteArray("a\0b", 3), false},
        {"X-Test", "a\x7f", false},
        {"X-Test\r\nX-Injected", "1", false},
        {"X-Test", "a\tb \xe9", true}, // tab and bytes above ASCII are allowed in a value
    };
    HttpClient client(plain(false));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + ": " + c.value.toStdString());
        ASSERT_TRUE(host.reset());
        HttpRequest request;
        request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
        request.extraHeaders = {{c.name, c.value}};
        const HttpResponse response = runToEnd(client, request);
        EXPECT_EQ(host.requests().size(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(response.status, 200);
        } else {
            EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
            EXPECT_TRUE(response.errorText.endsWith("\": it holds a control character"))
                << response.errorText.toStdString();
        }
    }

    HttpClientSettings settings = plain(false);
    settings.userAgent = "agent\r\nX-Injected: 1";
    HttpClient badAgent(settings);
    HttpRequest request;
    request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));
    ASSERT_TRUE(host.reset());
    EXPECT_EQ(runToEnd(badAgent, request).errorText,
              "Refused to send the header \"User-Agent\": it holds a control character");
    EXPECT_EQ(host.requests().size(), 0);
}

TEST_F(HttpClientTest, OnlyAStalledOrCrawlingTransferTimesOut) {
    HttpClientSettings settings = plain(true);
    settings.stallTimeoutMs = 800;
    settings.minBytesPerSecond = 20; // header bytes do not count: the dripped answer is nearly all header
    settings.minRateSeconds = 5;
    HttpClient client(settings);
    HttpRequest request;
    request.url = url(QStringLiteral("/apps/versioncheck.php?app=Shotlyn"));

    // Sixteen pieces 200 ms apart: four times the stall limit in all, but never still for long.
    ASSERT_TRUE(host.configure({{"drip_ms", 200}}));
    HttpResponse response = runToEnd(client, request);
    EXPECT_FALSE(response.failed()) << response.errorText.toStdString();
    EXPECT_EQ(response.body, "Shotlyn\r\n316\r\n");

    ASSERT_TRUE(host.configure({{"drip_ms", 0}, {"delay_ms", 2000}}));
    response = runToEnd(client, request);
    EXPECT_EQ(response.failure, HttpResponse::Failure::TimedOut);
    EXPECT_EQ(response.errorText, QStringLiteral("No data moved for 0.8 seconds"));

    // A byte every 300 ms never lets the stall time run out; the answer would take most of a minute.
    ASSERT_TRUE(host.configure({{"delay_ms", 0}, {"trickle_ms", 300}}));
    response = runToEnd(client, request);
    EXPECT_EQ(response.failure, HttpResponse::Failure::TimedOut);
    EXPECT_TRUE(response.errorText.contains(QLatin1String("too slow"))) << response.errorText.toStdString();
    EXPECT_TRUE(response.body.isEmpty());
}

TEST_F(HttpClientTest, RedirectsNeverCarryTheBodyElsewhereNorLeaveSafeGround) {
    const QString otherHost = QStringLiteral("http://localhost:%1").arg(host.port());
    struct Case {
        QByteArray method;
        QString redirectTo;
        int status;
        QString refusal;      // the start of the error text; empty: followed
        int requestsSeen;     // by the host
        QString secondMethod; // of the followed request
    };
    const QList<Case> cases = {
        {"POST", otherHost, 307, "Refused to send the request on to another host", 1, {}},
        {"POST", otherHost, 308, "Refused to send the request on to another host", 1, {}},
        {"POST", otherHost, 302, {}, 2, "GET"}, // curl sends it on as a GET, without the picture
        {"GET", otherHost, 307, {}, 2, "GET"},
        {"GET", "ftp://127.0.0.1:1", 302, "Refused a redirect to ftp://127.0.0.1:1", 1, {}},
        {"GET", "http://192.0.2.1", 302, "Refused a redirect to http://192.0.2.1", 1, {}},
    };
    HttpClient client(plain(false));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.redirectTo.toStdString() + " " +
                     std::to_string(c.status));
        ASSERT_TRUE(host.reset());
        ASSERT_TRUE(host.configure({{"redirect_to", c.redirectTo}, {"redirect_status", c.status}}));
        HttpRequest request;
        request.method = c.method;
        request.url = url(QStringLiteral("/2/upload.xml?key=k"));
        if (c.method == "POST")
            request.body = QByteArray(1000, 'p');
        const HttpResponse response = runToEnd(client, request);
        // The answer tells where it came from: the redirect's target, or the URL that redirected.
        EXPECT_EQ(response.effectiveUrl.host(), c.refusal.isEmpty() ? "localhost" : "127.0.0.1");
        if (c.refusal.isEmpty()) {
            EXPECT_FALSE(response.failed()) << response.errorText.toStdString();
        } else {
            EXPECT_EQ(response.failure, HttpResponse::Failure::Network);
            EXPECT_TRUE(response.errorText.startsWith(c.refusal)) << response.errorText.toStdString();
        }
        const QJsonArray seen = host.requests();
        ASSERT_EQ(seen.size(), c.requestsSeen);
        if (c.requestsSeen == 2) {
            const QJsonObject second = seen.at(1).toObject();
            EXPECT_EQ(second.value("method").toString(), c.secondMethod);
            EXPECT_EQ(second.value("body_length").toInt(), 0);
        }
    }
}

} // namespace
