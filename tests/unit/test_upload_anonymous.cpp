/*
 * Tests anonymous uploads against a local ImageHost that records each request and can be switched
 * into failure modes. The host is created once for the suite and is reset and reconfigured before
 * each test. The fixture's upload() reuses one AnonymousUpload until the API URL changes. run()
 * starts the upload from a zero-delay timer inside a local event loop that ends on finished.
 * Recording status and progress objects capture what the uploader reports. The tests check the
 * exact request line, headers and body, link extraction, rate-limit labels, the mapping of errors,
 * time-outs, and cancellation from outside and from inside a progress callback.
 */
#include "ImageHost.h"
#include "QtPrinters.h"
#include "platform/StatusLine.h"
#include "service/AnonymousUpload.h"
#include "service/HttpClient.h"
#include "service/TextHelpers.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Expected verbatim as the key parameter of the request's query.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

struct RecordingStatus : StatusLine {
    // Every status text, in the order it was set.
    QStringList texts;
    void setStatus(const QString &text) override { texts.append(text); }
};

struct RecordingProgress : UploadProgress {
    // -1 means uploadStarted was never called.
    qint64 started = -1;
    qint64 sent = 0;
    int chunks = 0;
    bool failed = false;
    // Lets a test act from inside a progress callback, while the body is still being sent.
    std::function<void()> onChunk;

    void uploadStarted(qint64 bodySize) override { started = bodySize; }
    void bodySent(qint64 count) override {
        sent += count;
        ++chunks;
        if (onChunk)
            onChunk();
    }
    void uploadFailed() override { failed = true; }
};

// A PNG signature and header the host recognises, followed by filler up to the size asked for.
QByteArray makePicture(qsizetype size) {
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x10\x00\x00\x00\x08", 24);
    png.reserve(size);
    // The filler depends only on the index, so two calls with the same size give equal bytes. The
    // check on the served picture relies on this.
    for (qsizetype i = png.size(); i < size; ++i)
        png.append(char(i * 7 % 251));
    return png;
}

QString timeOfDay(qint64 unixSeconds) {
    // The uploader's reset times are expected in this form: local time of day, in the system
    // locale's short format.
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(unixSeconds).time(),
                                      QLocale::ShortFormat);
}

class UploadAnonymousTest : public ::testing::Test {
protected:
    // One host serves every test in the suite. Each test's SetUp checks that it is still running.
    static void SetUpTestSuite() { host = std::make_unique<ImageHost>(); }
    static void TearDownTestSuite() { host.reset(); }

    void SetUp() override {
        ASSERT_TRUE(host->isRunning()) << host->error().toStdString();
        ASSERT_TRUE(host->reset());
        // Every switch is set back to its default here, so a test's configure() changes only the
        // switches it names. The rate counts start at 1250 remaining, with a reset at 1700000000.
        ASSERT_TRUE(host->configure({{"fail_status", 0},
                                     {"fail_message", ""},
                                     {"delay_ms", 0},
                                     {"maintenance", false},
                                     {"bad_rate_header", false},
                                     {"no_rate_headers", false},
                                     {"rate_limited", false},
                                     {"drop_connection", false},
                                     {"original_override", QJsonValue::Null},
                                     {"upload_answer", QJsonValue::Null},
                                     {"anon_remaining", 1250},
                                     {"rate_reset", 1700000000}}));
        config.apiUrl = host->baseUrl();
        config.siteUrl = QUrl(QStringLiteral("https://shotlyn.example"));
        config.anonKey = kKey;
    }

    // Runs one upload to its end on the fixture's uploader, made anew when the host's address changed.
    UploadOutcome upload(const QString &path = QStringLiteral("/tmp/pictures/shot.png"),
                         const QByteArray &bytes = makePicture(1536)) {
        // Within one test the same uploader carries its rate counts from upload to upload. Only a
        // changed API URL builds a new one.
        if (!uploader || uploaderUrl != config.apiUrl) {
            uploader = std::make_unique<AnonymousUpload>(config);
            uploaderUrl = config.apiUrl;
        }
        return run(*uploader, path, bytes);
    }

    UploadOutcome run(AnonymousUpload &upload, const QString &path, const QByteArray &bytes) {
        UploadOutcome outcome;
        QEventLoop loop;
        QObject::connect(&upload, &AnonymousUpload::finished, &loop, [&](const UploadOutcome &ended) {
            outcome = ended;
            loop.quit();
        });
        // Posting start() means it runs inside exec(). A finished signal emitted during start()
        // then finds the loop already running to quit.
        QTimer::singleShot(0, &loop,
                           [&] { upload.start(path, bytes, QStringLiteral(".png"), status, progress); });
        loop.exec();
        return outcome;
    }

    void configure(const QJsonObject &switches) { ASSERT_TRUE(host->configure(switches)); }

    static void expectNoPicture(const UploadOutcome &outcome) {
        EXPECT_TRUE(outcome.image.links.direct.isEmpty());
        EXPECT_TRUE(outcome.image.links.deletePage.isEmpty());
    }

    static std::unique_ptr<ImageHost> host;
    ServiceConfig config;
    std::unique_ptr<AnonymousUpload> uploader;
    QUrl uploaderUrl;
    RecordingStatus status;
    RecordingProgress progress;
};

// The static host needs this out-of-class definition.
std::unique_ptr<ImageHost> UploadAnonymousTest::host;

TEST_F(UploadAnonymousTest, SendsTheExactRequest) {
    const QByteArray picture = makePicture(1536);
    const UploadOutcome outcome = upload(QStringLiteral("/tmp/pictures/my shot.png"), picture);
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();

    const QJsonArray requests = host->requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests[0].toObject();
    // The query order is key, type, name, title. Name and title both carry the escaped file name
    // without its directory, plus the fixed suffix.
    EXPECT_EQ(
        request[QStringLiteral("request_line")].toString(),
        QStringLiteral("POST /2/upload.xml?key=") + kKey +
            QStringLiteral("&type=file&name=my%20shot.png_Shotlyn&title=my%20shot.png_Shotlyn HTTP/1.0"));
    const QJsonArray expected{
        QJsonArray{"Host", QStringLiteral("127.0.0.1:%1").arg(host->port())},
        QJsonArray{
            "User-Agent",
            "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3"},
        QJsonArray{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        QJsonArray{"Accept-Language", "en-us,en;q=0.5"},
        QJsonArray{"Connection", "keep-alive"},
        QJsonArray{"Referer", "https://shotlyn.example/"},
        QJsonArray{"Content-Type", "application/x-www-form-urlencoded"},
        QJsonArray{"Content-Length", "1536"},
    };
    QJsonArray headers = request[QStringLiteral("headers")].toArray();
    // Equal counts plus every expected header present means the header set matches exactly, in any
    // order.
    EXPECT_EQ(headers.size(), expected.size());
    for (const QJsonValue &header : expected)
        EXPECT_TRUE(headers.contains(header)) << header[0].toString().toStdString();
    // The body is the picture's raw bytes, compared by SHA-256.
    EXPECT_EQ(request[QStringLiteral("body_sha256")].toString().toLatin1(),
              QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex());

    // Exactly one status text, with the size formatted by sizeToText and the file name without its
    // directory.
    EXPECT_EQ(status.texts, QStringList{QStringLiteral("Sending picture (png)... ") + sizeToText(1536) +
                                        QStringLiteral(" - my shot.png")});
    // Worked numbers for the whole body: 1536 announced and 1536 reported sent in total.
    EXPECT_EQ(progress.started, 1536);
    EXPECT_EQ(progress.sent, 1536);
    EXPECT_FALSE(progress.failed);
}

TEST_F(UploadAnonymousTest, EncodesTheNameOfTheFile) {
    const struct {
        QString file;
        QString query;
    } cases[] = {
        {QStringLiteral("a+b.png"), QStringLiteral("a%2Bb.png_Shotlyn")},
        {QStringLiteral("50%#1.png"), QStringLiteral("50%25%231.png_Shotlyn")},
        {QStringLiteral("\u00e9t\u00e9.png"), QStringLiteral("%C3%A9t%C3%A9.png_Shotlyn")}, // UTF-8 locale
        // A file name never adds or replaces parameters of the request.
        {QStringLiteral("x&key=other.png"), QStringLiteral("x%26key%3Dother.png_Shotlyn")},
    };
    // Resetting the host per case makes requests()[0] this case's request.
    for (const auto &c : cases) {
        ASSERT_TRUE(host->reset());
        ASSERT_TRUE(upload(QStringLiteral("/tmp/") + c.file).ok()) << c.file.toStdString();
        const QJsonObject request = host->requests()[0].toObject();
        EXPECT_EQ(request[QStringLiteral("raw_query")].toString(),
                  QStringLiteral("key=") + kKey + QStringLiteral("&type=file&name=") + c.query +
                      QStringLiteral("&title=") + c.query);
    }
}

// Only the direct, delete-page and page links are filled. The small square link, the hash and the
// account flag keep their defaults.
TEST_F(UploadAnonymousTest, SuccessFillsOnlyTheThreeLinks) {
    const UploadOutcome outcome = upload();
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    const QString base = host->baseUrl().toString();
    EXPECT_TRUE(outcome.image.links.direct.startsWith(base + QLatin1Char('/')));
    EXPECT_TRUE(outcome.image.links.direct.endsWith(QLatin1String(".png")));
    EXPECT_TRUE(outcome.image.links.deletePage.startsWith(base + QStringLiteral("/delete/")));
    EXPECT_TRUE(outcome.image.links.page.startsWith(base + QLatin1Char('/')));
    EXPECT_TRUE(outcome.image.links.smallSquare.isEmpty());
    EXPECT_TRUE(outcome.image.hash.isEmpty());
    EXPECT_FALSE(outcome.image.inAccount);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_TRUE(outcome.notices.isEmpty());

    // The direct link really serves the picture.
    EXPECT_EQ(host->send("GET", QUrl(outcome.image.links.direct).path().toLatin1()).body, makePicture(1536));
}

// The host counts one down per upload, so a switch of 26 yields 25 remaining. The table pairs 25
// with label "2", and 9 or 0 with "0". Without rate headers both counts stay -1, and the label
// shows the time of -1.
TEST_F(UploadAnonymousTest, SlotsLabelFromTheRateLimitHeaders) {
    const QString reset = QStringLiteral(" (Reset: ") + timeOfDay(1700000000) + QLatin1Char(')');
    const struct {
        QJsonObject switches;
        QString label;
        qint32 remaining;
        qint64 resetAt;
    } cases[] = {
        {{{"anon_remaining", 26}}, QStringLiteral("2") + reset, 25, 1700000000}, // the host counts one down
        {{{"anon_remaining", 10}}, QStringLiteral("0") + reset, 9, 1700000000},
        {{{"anon_remaining", 1}}, QStringLiteral("0") + reset, 0, 1700000000},
        {{{"no_rate_headers", true}, {"anon_remaining", 1250}},
         QStringLiteral("0 (Reset: ") + timeOfDay(-1) + QLatin1Char(')'),
         -1,
         -1},
    };
    // One uploader serves all cases, so each upload must overwrite the counts left by the previous
    // case.
    for (const auto &c : cases) {
        configure(c.switches);
        const UploadOutcome outcome = upload();
        EXPECT_TRUE(outcome.ok()) << outcome.message.toStdString();
        EXPECT_EQ(outcome.slotsLabel, c.label);
        EXPECT_EQ(uploader->remaining(), c.remaining);
        EXPECT_EQ(uploader->reset(), c.resetAt);
    }
}

// A rate header that is not a number becomes a notice and an error label, and the counts stay -1.
// The picture is still uploaded and linked.
TEST_F(UploadAnonymousTest, RateHeaderThatIsNoNumberIsReportedAndTheUploadGoesOn) {
    configure({{"bad_rate_header", true}});
    const UploadOutcome outcome = upload();
    EXPECT_TRUE(outcome.ok()) << outcome.message.toStdString();
    EXPECT_EQ(outcome.slotsLabel, QStringLiteral("Error gathering x-rate"));
    EXPECT_EQ(outcome.notices, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_EQ(uploader->remaining(), -1);
    EXPECT_FALSE(outcome.image.links.direct.isEmpty());
}

// Maintenance is reported as its own error with no message. It is not a transport failure, so the
// progress object is not told of one.
TEST_F(UploadAnonymousTest, MaintenanceFailsWithoutAMessage) {
    configure({{"maintenance", true}});
    const UploadOutcome outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::Maintenance);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_FALSE(progress.failed);
    expectNoPicture(outcome);
}

TEST_F(UploadAnonymousTest, ErrorAnswersAreFailedUploads) {
    const struct {
        QJsonObject switches;
        QString message;
    } cases[] = {
        {{{"fail_status", 400}, {"fail_message", "Image format not supported, or image is corrupt."}},
         QStringLiteral("Send Error: Image format not supported, or image is corrupt.")},
        {{{"fail_status", 500}, {"fail_message", "Internal <b>error</b> & more"}},
         QStringLiteral(
             "Send Error: Internal &lt;b&gt;error&lt;/b&gt; &amp; more")}, // no entities are decoded
        // An error without links, even with a success status.
        {{{"fail_status", 200}, {"fail_message", "No image data was sent to the upload API"}},
         QStringLiteral("Send Error: No image data was sent to the upload API")},
        {{{"original_override", "ftp://127.0.0.1/a.png"}},
         QStringLiteral("Send Error: the service's answer holds no web link to the picture")},
        {{{"original_override", "abc"}},
         QStringLiteral("Send Error: the service's answer holds no web link to the picture")},
        {{{"original_override", ""}},
         QStringLiteral("Send Error: the service's answer holds no link to the picture")},
    };
    // SetUp() runs again per case to restore every switch, so an earlier case's override does not
    // carry into the next.
    for (const auto &c : cases) {
        SetUp();
        configure(c.switches);
        const UploadOutcome outcome = upload();
        EXPECT_EQ(outcome.error, UploadError::Rejected);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(outcome.image.links.direct.isEmpty());
        expectNoPicture(outcome);
    }
}

// The answer starts with a byte order mark and carries a non-ASCII character in a link. Both must
// be read through.
TEST_F(UploadAnonymousTest, AnswerWithAByteOrderMarkIsRead) {
    configure(
        {{"upload_answer", QStringLiteral("\uFEFF<upload><links><original>http://h/\u00e4.png</original>"
                                          "<imgur_page>http://h/p</imgur_page></links></upload>")}});
    const UploadOutcome outcome = upload();
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    EXPECT_EQ(outcome.image.links.direct, QStringLiteral("http://h/\u00e4.png"));
    EXPECT_EQ(outcome.image.links.page, QStringLiteral("http://h/p"));
    EXPECT_TRUE(outcome.image.links.deletePage.isEmpty()); // a link the answer lacks is emptied
}

TEST_F(UploadAnonymousTest, RateLimitedSaysWhenTheLimitResets) {
    configure({{"rate_limited", true}});
    const UploadOutcome outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::RateLimited);
    EXPECT_TRUE(outcome.message.contains(QLatin1String("upload limit"))) << outcome.message.toStdString();
    // The message names the reset time in the same local short form as the labels.
    EXPECT_TRUE(outcome.message.contains(timeOfDay(1700000000))) << outcome.message.toStdString();
    expectNoPicture(outcome);
}

TEST_F(UploadAnonymousTest, TransportFailures) {
    // Gets a local port where nothing listens by letting a server take one and then closing it.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusedPort = closed.serverPort();
    closed.close();

    // The host drops the connection during the exchange. This is a network error, and the progress
    // object is told of the failure.
    configure({{"drop_connection", true}});
    UploadOutcome outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::Network);
    EXPECT_TRUE(outcome.message.startsWith(QLatin1String("Send Error: ")));
    EXPECT_TRUE(progress.failed);

    // A new API URL makes upload() build a fresh uploader aimed at the refused port.
    config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(refusedPort));
    outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::Network);
    EXPECT_TRUE(outcome.message.startsWith(QLatin1String("Send Error: "))) << outcome.message.toStdString();
    expectNoPicture(outcome);
}

TEST_F(UploadAnonymousTest, SlowServerTimesOut) {
    // A separate uploader with a 500 ms stall time-out, facing a 2000 ms delay in the answer.
    HttpClientSettings settings = anonymousClientSettings(config);
    settings.stallTimeoutMs = 500;
    AnonymousUpload quick(config, settings);
    configure({{"delay_ms", 2000}});
    const UploadOutcome outcome = run(quick, QStringLiteral("shot.png"), makePicture(100));
    EXPECT_EQ(outcome.error, UploadError::TimedOut);
    EXPECT_TRUE(outcome.message.startsWith(QLatin1String("Send Error: ")));
    EXPECT_TRUE(progress.failed);
}

TEST_F(UploadAnonymousTest, AbortEndsTheUploadAsCancelled) {
    configure({{"delay_ms", 3000}});
    // The abort fires 200 ms in, while the host still holds back its 3 s-delayed answer.
    QTimer::singleShot(200, [this] { uploader->abort(); });
    UploadOutcome outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::Cancelled);
    EXPECT_TRUE(progress.failed);
    EXPECT_FALSE(uploader->busy());

    // From inside a progress event, while curl is still sending.
    configure({{"delay_ms", 0}});
    // A fresh progress object makes sent count only this upload. Its first chunk triggers the
    // abort.
    progress = RecordingProgress();
    progress.onChunk = [this] { uploader->abort(); };
    // 8 MiB needs more than one chunk, so an abort on the first chunk must leave sent below the
    // total.
    outcome = upload(QStringLiteral("big.png"), makePicture(8 * 1024 * 1024));
    EXPECT_EQ(outcome.error, UploadError::Cancelled);
    EXPECT_LT(progress.sent, 8 * 1024 * 1024);
    expectNoPicture(outcome);

    // The client is usable again.
    progress.onChunk = nullptr;
    EXPECT_TRUE(upload().ok());
}

} // namespace
