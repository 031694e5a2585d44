#include "ImageHost.h"
#include "QtPrinters.h"
#include "platform/StatusLine.h"
#include "service/CustomUpload.h"
#include "service/CustomUploader.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The token the stand-in host expects, and the one test that must never be shown anywhere.
constexpr char kToken[] = "standin-token";

const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20000, '\xAB') + "\r\n--end";

// Everything Qt's logging printed while a test ran.
QMutex logMutex;
QStringList logged;
QtMessageHandler previousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    {
        QMutexLocker lock(&logMutex);
        logged.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

struct RecordingStatus : StatusLine {
    void setStatus(const QString &text) override { texts.append(text); }
    QStringList texts;
};

struct RecordingProgress : UploadProgress {
    void uploadStarted(qint64 bodySize) override { started = bodySize; }
    void bodySent(qint64 count) override { sent += count; }
    void uploadFailed() override { ++failures; }
    qint64 started = -1;
    qint64 sent = 0;
    int failures = 0;
};

// One upload to its end.
struct UploadRun {
    UploadOutcome outcome;
    bool finishedInStart = false;
    RecordingStatus status;
    RecordingProgress progress;
};

QString header(const QJsonObject &request, const QString &name) {
    for (const QJsonValue &pair : request.value("headers").toArray()) {
        if (pair[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair[1].toString();
    }
    return {};
}

QByteArray bodyOf(const QJsonObject &request) {
    return QByteArray::fromBase64(request.value("body_base64").toString().toLatin1());
}

class CustomUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QLoggingCategory::setFilterRules(QStringLiteral("shotlyn.*=true"));
        previousHandler = qInstallMessageHandler(collectMessage);
    }
    static void TearDownTestSuite() { qInstallMessageHandler(previousHandler); }

    void SetUp() override { ASSERT_TRUE(host.isRunning()) << host.error().toStdString(); }

    void TearDown() override {
        QMutexLocker lock(&logMutex);
        for (const QString &message : std::as_const(logged))
            EXPECT_FALSE(message.contains(QLatin1String(kToken))) << message.toStdString();
        logged.clear();
    }

    // The uploader of a fixture with the host's address in it, changed by edit first; the reason it is
    // refused in problem.
    std::optional<CustomUploader> uploader(const QString &fixture,
                                           const std::function<void(QJsonObject &)> &edit = {},
                                           QString *problem = nullptr) const {
        QFile file(QStringLiteral(SHOTLYN_FIXTURES "/sxcu/") + fixture + QStringLiteral(".sxcu"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture.toStdString();
        QByteArray text = file.readAll();
        text.replace("@BASE@", host.baseUrl().toEncoded());
        QJsonObject object = QJsonDocument::fromJson(text).object();
        if (edit)
            edit(object);
        QString reason;
        std::optional<CustomUploader> made = CustomUploader::fromJson(object, &reason);
        if (problem)
            *problem = reason;
        else
            EXPECT_TRUE(made.has_value()) << fixture.toStdString() << ": " << reason.toStdString();
        return made;
    }

    void upload(UploadRun &run, const std::optional<CustomUploader> &uploader,
                const QString &path = "/tmp/shot 1.png",
                const std::function<void(CustomUpload &)> &afterStart = {}) {
        ASSERT_TRUE(uploader.has_value());
        CustomUpload upload;
        QEventLoop loop;
        bool done = false;
        bool starting = true;
        QObject::connect(&upload, &CustomUpload::finished, &loop, [&](const UploadOutcome &outcome) {
            run.outcome = outcome;
            run.finishedInStart = starting;
            done = true;
            loop.quit();
        });
        upload.start(*uploader, path, kPicture, QStringLiteral(".png"), run.status, run.progress);
        starting = false;
        EXPECT_TRUE(upload.busy() || done);
        if (afterStart)
            afterStart(upload);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        EXPECT_TRUE(done) << "no outcome";
        EXPECT_FALSE(upload.busy());
        EXPECT_FALSE(run.finishedInStart);
    }

    QJsonObject onlyRequest() const {
        const QJsonArray requests = host.requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? QJsonObject() : requests.first().toObject();
    }

    // The picture behind a link the host gave.
    QByteArray fetch(const QString &link) const {
        const QUrl url(link);
        EXPECT_EQ(url.port(), host.port()) << link.toStdString();
        return host.send("GET", url.path().toLatin1()).body;
    }

    ImageHost host{QStringLiteral(SHOTLYN_CUSTOMHOST), {}};
};

TEST_F(CustomUploadTest, MultipartCarriesTheFileUnderItsFormNameWithHeadersAndArguments) {
    UploadRun run;
    upload(run, uploader("json-multipart"));
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.message.toStdString();

    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value("method").toString(), "POST");
    EXPECT_EQ(request.value("path").toString(), "/json/upload");
    EXPECT_EQ(header(request, "X-Api-Token"), kToken);
    EXPECT_EQ(header(request, "User-Agent"), "Shotlyn/3.1");
    EXPECT_TRUE(header(request, "Content-Type").startsWith("multipart/form-data; boundary="));
    const QJsonObject file = request.value("files").toObject().value("file").toObject();
    EXPECT_EQ(file.value("filename").toString(), "shot 1.png");
    EXPECT_EQ(file.value("content_type").toString(), "image/png");
    EXPECT_EQ(file.value("size").toInt(), kPicture.size());
    EXPECT_EQ(request.value("files").toObject().size(), 1);
    EXPECT_EQ(request.value("form").toObject(),
              (QJsonObject{{"album", "holiday"}, {"original_name", "shot 1.png"}}));

    // The links are those of the answer, and the host serves the very picture behind them.
    const ImageLinks &links = run.outcome.image.links;
    EXPECT_TRUE(links.direct.contains(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/f/[0-9a-f]+\\.png$")))
        << links.direct.toStdString();
    EXPECT_EQ(fetch(links.direct), kPicture);
    EXPECT_TRUE(links.largeThumbnail.contains("_thumb.png")) << links.largeThumbnail.toStdString();
    EXPECT_TRUE(links.deletePage.contains("/delete/")) << links.deletePage.toStdString();
    EXPECT_TRUE(host.send("POST", QUrl(links.deletePage).path().toLatin1()).status == 200);
    EXPECT_EQ(host.send("GET", QUrl(links.direct).path().toLatin1()).status, 404);

    // Status line and progress follow the request's body.
    ASSERT_EQ(run.status.texts.size(), 1);
    EXPECT_TRUE(run.status.texts[0].startsWith("Sending picture (png)... "))
        << run.status.texts[0].toStdString();
    EXPECT_TRUE(run.status.texts[0].endsWith(" - shot 1.png")) << run.status.texts[0].toStdString();
    EXPECT_EQ(run.progress.started, request.value("body_length").toInteger());
    EXPECT_EQ(run.progress.sent, run.progress.started);
    EXPECT_EQ(run.progress.failures, 0);
}

TEST_F(CustomUploadTest, EachBodyKindReachesTheHostAsItsServerReadsIt) {
    {
        SCOPED_TRACE("form-encoded arguments, the text answer is the link");
        UploadRun run;
        upload(run, uploader("text-form"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.message.toStdString();
        const QJsonObject request = onlyRequest();
        EXPECT_TRUE(header(request, "Content-Type").startsWith("application/x-www-form-urlencoded"));
        EXPECT_EQ(request.value("form").toObject(), (QJsonObject{{"name", "shot 1.png"}, {"expires", "1d"}}));
        EXPECT_EQ(fetch(run.outcome.image.links.direct), bodyOf(request));
    }
    {
        SCOPED_TRACE("the picture's bytes as the body, links from XML");
        ASSERT_TRUE(host.reset());
        UploadRun run;
        upload(run, uploader("xml-binary"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.message.toStdString();
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(bodyOf(request), kPicture);
        EXPECT_EQ(header(request, "Content-Type"), "image/png");
        EXPECT_EQ(request.value("query").toObject(), (QJsonObject{{"name", "shot 1.png"}}));
        EXPECT_EQ(fetch(run.outcome.image.links.direct), kPicture);
        EXPECT_TRUE(run.outcome.image.links.largeThumbnail.contains("_thumb.png"));
        EXPECT_TRUE(run.outcome.image.links.deletePage.contains("/delete/"));
    }
    {
        SCOPED_TRACE("a JSON body from the Data template; the file name's quote stays inside its string");
        ASSERT_TRUE(host.reset());
        UploadRun run;
        upload(run, uploader("json-body"), QStringLiteral("/tmp/say \"hi\".png"));
        ASSERT_TRUE(run.outcome.ok()) << run.outcome.message.toStdString();
        const QJsonObject request = onlyRequest();
        EXPECT_TRUE(header(request, "Content-Type").startsWith("application/json"));
        EXPECT_EQ(QJsonDocument::fromJson(bodyOf(request)).object(),
                  (QJsonObject{{"name", "say \"hi\".png"}, {"album", "holiday"}}));
        EXPECT_FALSE(run.outcome.image.links.direct.isEmpty());
    }
}

TEST_F(CustomUploadTest, RefusalsAndAnswersWithoutALinkFail) {
    const auto withToken = [](const char *token) {
        return [token](QJsonObject &object) { object["Headers"] = QJsonObject{{"X-Api-Token", token}}; };
    };
    const struct {
        const char *what;
        QString fixture;
        QJsonObject switches;
        std::function<void(QJsonObject &)> edit;
        QString message; // empty: any
    } cases[] = {
        {"the host's error text (JSON)",
         "json-multipart",
         {{"fail_status", 413}, {"fail_message", "File too large"}},
         {},
         "Send Error: File too large"},
        {"the host's error text (XML)",
         "xml-binary",
         {{"fail_status", 413}, {"fail_message", "File too large"}},
         {},
         "Send Error: File too large"},
        {"no ErrorMessage: the status",
         "text-form",
         {{"fail_status", 413}, {"fail_message", "File too large"}},
         {},
         {}},
        {"a wrong token", "json-multipart", {}, withToken("wrong"), "Send Error: Invalid token"},
        {"no link in JSON", "json-multipart", {{"answer_without_url", true}}, {}, {}},
        {"no link in XML", "xml-binary", {{"answer_without_url", true}}, {}, {}},
        {"an empty text answer", "text-form", {{"answer_without_url", true}}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host.reset());
        ASSERT_TRUE(host.configure({{"fail_status", 0}, {"answer_without_url", false}}));
        ASSERT_TRUE(host.configure(c.switches));
        UploadRun run;
        upload(run, uploader(c.fixture, c.edit));
        EXPECT_EQ(run.outcome.error, UploadError::Rejected);
        EXPECT_TRUE(run.outcome.message.startsWith("Send Error: ")) << run.outcome.message.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(run.outcome.message, c.message);
        } else if (c.switches.contains("fail_status")) {
            EXPECT_TRUE(run.outcome.message.contains("413")) << run.outcome.message.toStdString();
        }
        EXPECT_TRUE(run.outcome.image.links.direct.isEmpty());
        EXPECT_EQ(host.requests().size(), 1);
        EXPECT_EQ(run.progress.failures, 0); // an answer came: the request itself did not fail
    }
}

TEST_F(CustomUploadTest, AbortAndTransportFailures) {
    {
        SCOPED_TRACE("abort while the host waits");
        ASSERT_TRUE(host.configure({{"delay_ms", 3000}}));
        UploadRun run;
        upload(run, uploader("json-multipart"), "/tmp/shot 1.png",
               [](CustomUpload &upload) { QTimer::singleShot(200, &upload, [&upload] { upload.abort(); }); });
        EXPECT_EQ(run.outcome.error, UploadError::Cancelled);
        EXPECT_EQ(run.progress.failures, 1);
        ASSERT_TRUE(host.configure({{"delay_ms", 0}}));
    }
    {
        SCOPED_TRACE("the upload goes away while the host waits");
        ASSERT_TRUE(host.configure({{"delay_ms", 500}}));
        const std::optional<CustomUploader> json = uploader("json-multipart");
        ASSERT_TRUE(json);
        RecordingStatus status;
        RecordingProgress progress;
        auto upload = std::make_unique<CustomUpload>();
        int outcomes = 0;
        QObject::connect(upload.get(), &CustomUpload::finished, [&] { ++outcomes; });
        upload->start(*json, "/tmp/shot 1.png", kPicture, ".png", status, progress);
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        upload.reset();
        QTimer::singleShot(800, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(outcomes, 0);
        ASSERT_TRUE(host.configure({{"delay_ms", 0}}));
    }
    {
        SCOPED_TRACE("nobody listens");
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        UploadRun run;
        upload(run, uploader("json-multipart", [port](QJsonObject &object) {
                   object["RequestURL"] = QStringLiteral("http://127.0.0.1:%1/json/upload").arg(port);
               }));
        EXPECT_EQ(run.outcome.error, UploadError::Network);
        EXPECT_TRUE(run.outcome.message.startsWith("Send Error: ")) << run.outcome.message.toStdString();
        EXPECT_EQ(run.progress.failures, 1);
    }
}

// 0.0.0.0 is not this machine to the uploader, yet the kernel takes it to the stand-in host on loopback: what
// goes out is seen there, and nothing leaves this machine either way.
TEST_F(CustomUploadTest, PlainHttpOffThisMachineGoesOutOnlyWithConsent) {
    const QString offMachine = QStringLiteral("http://0.0.0.0:%1/json/upload").arg(host.port());
    const auto offMachineUploader = [&](bool consent) {
        return uploader("json-multipart", [&](QJsonObject &object) {
            object["RequestURL"] = offMachine;
            if (consent)
                object[CustomUploader::kPlainHttpConsentMember] = true;
        });
    };
    const std::optional<CustomUploader> refused = offMachineUploader(false);
    ASSERT_TRUE(refused && refused->needsPlainHttpConsent());
    ASSERT_FALSE(refused->plainHttpAllowed());
    UploadRun run;
    upload(run, refused);
    EXPECT_EQ(run.outcome.error, UploadError::Rejected);
    EXPECT_TRUE(run.outcome.message.contains("plain HTTP")) << run.outcome.message.toStdString();
    EXPECT_TRUE(run.outcome.message.contains("again")) << run.outcome.message.toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
    EXPECT_EQ(run.progress.started, -1);

    // The consent as the object stores it, and as the import gives it.
    for (const bool stored : {true, false}) {
        ASSERT_TRUE(host.reset());
        std::optional<CustomUploader> allowed = offMachineUploader(stored);
        ASSERT_TRUE(allowed);
        if (!stored)
            allowed->allowPlainHttp();
        ASSERT_TRUE(allowed->plainHttpAllowed());
        UploadRun sent;
        upload(sent, allowed);
        EXPECT_TRUE(sent.outcome.ok()) << sent.outcome.message.toStdString();
        EXPECT_EQ(host.requests().size(), 1);
    }
}

// Refused when the uploader is read or when its request is built: either way nothing goes out and the value
// is not shown.
TEST_F(CustomUploadTest, AHeaderThatCannotBeSentFailsWithoutShowingIt) {
    QString problem;
    const std::optional<CustomUploader> smuggling = uploader(
        "json-multipart",
        [](QJsonObject &object) {
            object["Headers"] = QJsonObject{{"X-Api-Token", QStringLiteral("standin-token\r\nX-Evil: 1")}};
        },
        &problem);
    if (!smuggling) {
        EXPECT_FALSE(problem.contains(kToken)) << problem.toStdString();
        return;
    }
    UploadRun run;
    upload(run, smuggling);
    EXPECT_NE(run.outcome.error, UploadError::None);
    EXPECT_TRUE(run.outcome.message.startsWith("Send Error: ")) << run.outcome.message.toStdString();
    EXPECT_FALSE(run.outcome.message.contains(kToken)) << run.outcome.message.toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
}

} // namespace
