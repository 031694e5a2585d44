#include "QtPrinters.h"
#include "service/ApiV3Answer.h"
#include "service/Destinations.h"
#include "service/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString timeOfDay(qint64 unixSeconds) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(unixSeconds).time(),
                                      QLocale::ShortFormat);
}

// ---------------------------------------------------------------------------------------------------------
// Answers

TEST(ApiV3AnswerTest, ErrorTextOfEachAnswerShape) {
    const struct {
        int status;
        QByteArray body;
        QString text;
    } cases[] = {
        {400,
         R"({"data":{"error":"Image format not supported, or image is corrupt.","request":"/3/image",
             "method":"POST"},"success":false,"status":400})",
         QStringLiteral("Image format not supported, or image is corrupt.")},
        {400,
         R"j({"data":{"error":{"code":1003,"message":"File type invalid (1)","type":"ImgurException",
             "exception":{}},"request":"/3/image","method":"POST"},"success":false,"status":400})j",
         QStringLiteral("File type invalid (1)")},
        {429,
         R"({"errors":[{"id":"legacy-api-429","code":"429","status":"Too Many Requests",
             "detail":"Too many requests. Please wait a moment."}]})",
         QStringLiteral("Too many requests. Please wait a moment.")},
        {502, "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad</h1></body></html>",
         QStringLiteral("502 Bad Gateway")},
        {599, "<html>odd</html>", QStringLiteral("HTTP status 599")},
        // JSON that names no error: the status speaks.
        {500, R"({"data":{"error":{"code":1}},"success":false})",
         QStringLiteral("500 Internal Server Error")},
        {403, R"({"data":{"error":"  "},"errors":[]})", QStringLiteral("403 Forbidden")},
        {400, "", QStringLiteral("400 Bad Request")},
        // The service's text is shown on one line.
        {400, R"({"data":{"error":"first\r\nsecond\tthird"}})", QStringLiteral("first second third")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readApiV3ErrorText(c.status, c.body), c.text) << c.body.toStdString();

    const QString longText =
        readApiV3ErrorText(400, R"({"data":{"error":")" + QByteArray(5000, 'x') + "\"}}");
    EXPECT_LE(longText.size(), 300);
}

const QByteArray kImageAnswer =
    R"({"data":{"id":"aB3dE5f","title":"shot","name":"shot.png","datetime":1700000000,"type":"image/png",
        "animated":false,"width":640,"height":480,"size":12345,"views":0,"bandwidth":0,
        "deletehash":"Xy12Ab34Cd56Ef7","account_id":null,"account_url":null,
        "link":"https://i.imgur.com/aB3dE5f.png"},"success":true,"status":200})";

TEST(ApiV3AnswerTest, ImageAnswerGivesThePictureAndItsFiveLinks) {
    ServiceConfig config;
    config.apiUrl = QUrl(QStringLiteral("https://api.imgur.com"));
    config.webUrl = QUrl(QStringLiteral("https://imgur.com"));
    const auto image = readApiV3Image(kImageAnswer, ApiV3LinkBases::forConfig(config));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->hash, QStringLiteral("aB3dE5f"));
    EXPECT_EQ(image->deleteHash, QStringLiteral("Xy12Ab34Cd56Ef7"));
    EXPECT_EQ(image->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->size, 12345);
    EXPECT_EQ(image->dateTime, QStringLiteral("2023-11-14 22:13:20"));
    EXPECT_FALSE(image->inAccount);
    EXPECT_EQ(image->links.direct, QStringLiteral("https://i.imgur.com/aB3dE5f.png"));
    EXPECT_EQ(image->links.page, QStringLiteral("https://imgur.com/aB3dE5f"));
    EXPECT_EQ(image->links.deletePage, QStringLiteral("https://imgur.com/delete/Xy12Ab34Cd56Ef7"));
    EXPECT_EQ(image->links.smallSquare, QStringLiteral("https://i.imgur.com/aB3dE5fs.jpg"));
    EXPECT_EQ(image->links.largeThumbnail, QStringLiteral("https://i.imgur.com/aB3dE5fl.jpg"));

    // The stand-in host on this machine serves pages and thumbnails itself, whichever address points there.
    config.webUrl = QUrl(QStringLiteral("http://127.0.0.1:8123/"));
    ServiceConfig apiOnly;
    apiOnly.apiUrl = QUrl(QStringLiteral("http://localhost:8123"));
    apiOnly.webUrl = QUrl(QStringLiteral("https://imgur.com"));
    for (const ServiceConfig &local : {config, apiOnly}) {
        const auto links = readApiV3Image(kImageAnswer, ApiV3LinkBases::forConfig(local))->links;
        const QString base = local.webUrl.host() == QLatin1String("imgur.com")
                                 ? QStringLiteral("http://localhost:8123")
                                 : QStringLiteral("http://127.0.0.1:8123");
        EXPECT_EQ(links.page, base + QStringLiteral("/aB3dE5f"));
        EXPECT_EQ(links.deletePage, base + QStringLiteral("/delete/Xy12Ab34Cd56Ef7"));
        EXPECT_EQ(links.smallSquare, base + QStringLiteral("/aB3dE5fs.jpg"));
        EXPECT_EQ(links.largeThumbnail, base + QStringLiteral("/aB3dE5fl.jpg"));
    }

    QByteArray owned = kImageAnswer;
    owned.replace(R"("account_id":null)", R"("account_id":384077)");
    EXPECT_TRUE(readApiV3Image(owned, ApiV3LinkBases::forConfig(config))->inAccount);
}

TEST(ApiV3AnswerTest, ImageAnswersThatGiveNoPicture) {
    const ApiV3LinkBases bases{QUrl(QStringLiteral("https://imgur.com")),
                               QUrl(QStringLiteral("https://i.imgur.com"))};
    const auto changed = [](const char *from, const char *to) {
        return QByteArray(kImageAnswer).replace(from, to);
    };
    for (const QByteArray &body :
         {QByteArray("<upload/>"), QByteArray(R"({"data":{"error":"x"},"success":false,"status":400})"),
          changed(R"("success":true)", R"("success":false)"), changed(R"("id":"aB3dE5f")", R"("id":"")"),
          // An id is a name in the links: one that would change their path is refused.
          changed(R"("id":"aB3dE5f")", R"("id":"../x")"), changed(R"("id":"aB3dE5f")", R"("id":7)")}) {
        EXPECT_FALSE(readApiV3Image(body, bases)) << body.toStdString();
    }

    // A direct link that is no web link is emptied; so is a delete page built from an odd deletehash.
    const auto image =
        readApiV3Image(changed(R"("https://i.imgur.com/aB3dE5f.png")", R"j("javascript:alert(1)")j")
                           .replace(R"("Xy12Ab34Cd56Ef7")", R"("a/../b")"),
                       bases);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->links.direct.isEmpty());
    EXPECT_TRUE(image->links.deletePage.isEmpty());
    EXPECT_EQ(image->links.page, QStringLiteral("https://imgur.com/aB3dE5f"));
}

TEST(ApiV3AnswerTest, RateLimitsTakeTheSmallestRemainingAndItsReset) {
    const qint64 now = 1700000000;
    const struct {
        QList<QByteArray> headers;
        qint64 remaining;
        qint64 reset;
    } cases[] = {
        {{"X-RateLimit-ClientLimit: 12500", "X-RateLimit-ClientRemaining: 12000",
          "X-RateLimit-UserLimit: 2000", "X-RateLimit-UserRemaining: 1990",
          "X-RateLimit-UserReset: 1700003600", "X-Post-Rate-Limit-Limit: 1250",
          "X-Post-Rate-Limit-Remaining: 1249", "X-Post-Rate-Limit-Reset: 120"},
         1249,
         now + 120},
        // The user's pool is the smallest: its reset (a Unix time) counts, not the post pool's.
        {{"x-ratelimit-clientremaining: 500", "x-ratelimit-userremaining: 3",
          "x-ratelimit-userreset: 1700007200", "x-post-rate-limit-remaining: 40",
          "x-post-rate-limit-reset: 60"},
         3,
         1700007200},
        // The client pool has no reset of its own: the latest one given stands.
        {{"X-RateLimit-ClientRemaining: 0", "X-RateLimit-UserRemaining: 10", "X-RateLimit-UserReset: 1800"},
         0,
         now + 1800},
        {{"X-RateLimit-UserRemaining: 7"}, 7, -1},
        {{"Content-Type: application/json"}, -1, -1},
    };
    for (const auto &c : cases) {
        const ApiV3RateLimits limits = readApiV3RateLimits(c.headers, now);
        EXPECT_EQ(limits.remaining, c.remaining) << c.headers.join(" | ").toStdString();
        EXPECT_EQ(limits.reset, c.reset) << c.headers.join(" | ").toStdString();
        EXPECT_TRUE(limits.notices.isEmpty());
    }

    const ApiV3RateLimits shown =
        readApiV3RateLimits({"X-RateLimit-UserRemaining: 12", "X-RateLimit-UserReset: 1700003600"}, now);
    EXPECT_EQ(apiV3SlotsLabel(shown),
              QStringLiteral("12 (Reset: ") + timeOfDay(1700003600) + QLatin1Char(')'));
    EXPECT_EQ(apiV3SlotsLabel(readApiV3RateLimits({"X-RateLimit-UserRemaining: 12"}, now)),
              QStringLiteral("12"));
}

TEST(ApiV3AnswerTest, RateValueThatIsNoNumberIsANotice) {
    const ApiV3RateLimits limits =
        readApiV3RateLimits({"X-RateLimit-ClientRemaining: abc", "X-RateLimit-UserRemaining: 20",
                             "X-Post-Rate-Limit-Reset: soon"},
                            1700000000);
    EXPECT_EQ(limits.notices, (QStringList{QStringLiteral("'abc' is not a valid integer value"),
                                           QStringLiteral("'soon' is not a valid integer value")}));
    EXPECT_EQ(limits.remaining, 20);
    EXPECT_EQ(apiV3SlotsLabel(limits), QStringLiteral("Error gathering x-rate"));
}

TEST(ApiV3AnswerTest, RateLimitedMessageSaysWhenToTryAgain) {
    const qint64 now = 1700000000;
    EXPECT_EQ(apiV3RateLimitedMessage(now + 1500, now),
              QStringLiteral("The upload limit of the service is reached; try again in 25 minutes."));
    EXPECT_EQ(apiV3RateLimitedMessage(now + 10, now),
              QStringLiteral("The upload limit of the service is reached; try again in 1 minute."));
    EXPECT_EQ(apiV3RateLimitedMessage(now + 7200, now),
              QStringLiteral("The upload limit of the service is reached; it resets at ") +
                  timeOfDay(now + 7200) + QLatin1Char('.'));
    EXPECT_EQ(apiV3RateLimitedMessage(-1, now),
              QStringLiteral("The upload limit of the service is reached; try again later."));
}

TEST(ApiV3AnswerTest, TokensFromTheTokenAnswerAndFromAPastedAddress) {
    const auto answer = readApiV3TokenAnswer(
        R"({"access_token":"acc123","expires_in":3600,"token_type":"bearer","scope":null,
            "refresh_token":"ref456","account_id":384077,"account_username":"shotlyntester"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accessToken, QStringLiteral("acc123"));
    EXPECT_EQ(answer->refreshToken, QStringLiteral("ref456"));
    EXPECT_EQ(answer->expiresAt(1700000000), 1700003600);
    EXPECT_EQ(answer->accountUsername, QStringLiteral("shotlyntester"));
    EXPECT_EQ(answer->accountId, QStringLiteral("384077"));

    const auto pasted = readApiV3TokenFragment(
        QStringLiteral(" http://localhost/shotlyn-callback#access_token=acc%2B1&expires_in="
                       "3600&token_type=bearer&refresh_token=ref456&account_username="
                       "shotlyn%20tester&account_id=384077\n"));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->accessToken, QStringLiteral("acc+1"));
    EXPECT_EQ(pasted->refreshToken, QStringLiteral("ref456"));
    EXPECT_EQ(pasted->expiresIn, 3600);
    EXPECT_EQ(pasted->accountUsername, QStringLiteral("shotlyn tester"));
    EXPECT_EQ(pasted->accountId, QStringLiteral("384077"));
    EXPECT_EQ(readApiV3TokenFragment(QStringLiteral("access_token=a&refresh_token=b"))->refreshToken,
              QStringLiteral("b"));

    EXPECT_FALSE(readApiV3TokenAnswer(R"({"data":{"error":"Invalid Pin"},"success":false,"status":400})"));
    EXPECT_FALSE(readApiV3TokenAnswer("<html/>"));
    EXPECT_FALSE(
        readApiV3TokenFragment(QStringLiteral("http://localhost/shotlyn-callback#error=access_denied")));
    EXPECT_FALSE(readApiV3TokenFragment(QString()));
}

// ---------------------------------------------------------------------------------------------------------
// destinations.json

class DestinationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString path() const { return folder() + QStringLiteral("destinations.json"); }

    void writeFile(const QByteArray &bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray fileBytes(const QString &name = QStringLiteral("destinations.json")) const {
        QFile file(folder() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject fileObject() const { return QJsonDocument::fromJson(fileBytes()).object(); }

    QTemporaryDir dir;
    DestinationOverrides none;
};

TEST_F(DestinationsTest, MissingFileMeansTheDefaultsAndIsNotWrittenUntilSomethingChanges) {
    Destinations destinations(folder(), none);
    EXPECT_TRUE(destinations.load()) << destinations.lastError().toStdString();
    EXPECT_EQ(destinations.stored(), DestinationSettings());
    EXPECT_EQ(destinations.stored().active, QStringLiteral("Imgur"));
    EXPECT_FALSE(destinations.stored().imgur.usesApiV2());
    EXPECT_TRUE(destinations.save());
    EXPECT_FALSE(QFile::exists(path()));

    destinations.stored().imgur.clientId = QStringLiteral("client-1");
    ASSERT_TRUE(destinations.save()) << destinations.lastError().toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const QJsonObject imgur = fileObject().value(QLatin1String("imgur")).toObject();
    EXPECT_EQ(imgur.value(QLatin1String("clientId")).toString(), QStringLiteral("client-1"));
    EXPECT_EQ(imgur.value(QLatin1String("api")).toString(), QStringLiteral("v3"));
    EXPECT_EQ(fileObject().value(QLatin1String("active")).toString(), QStringLiteral("Imgur"));
}

TEST_F(DestinationsTest, DamagedFileIsReportedKeptAsideAndReplacedByTheDefaults) {
    const QByteArray damaged[] = {
        "{\"active\": \"Imgur\", \"imgur\": {", // no JSON
        "[1, 2]",                               // no object
        R"({"imgur": {"clientId": 42}})",       // wrong types
        R"({"imgur": {"expiresAt": "tomorrow"}})",
        R"({"imgur": {"expiresAt": 1.5}})",
        R"({"imgur": "v3"})",
        R"({"custom": [{"Name": "mine"}, "not an object"]})",
        R"({"active": ["Imgur"]})",
    };
    for (const QByteArray &bytes : damaged) {
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(folder() + name);
        writeFile(bytes);
        Destinations destinations(folder(), none);
        EXPECT_FALSE(destinations.load()) << bytes.toStdString();
        EXPECT_TRUE(destinations.lastError().contains(path())) << destinations.lastError().toStdString();
        EXPECT_EQ(destinations.keptCopyPath(), path() + QStringLiteral(".bak"));
        EXPECT_TRUE(destinations.lastError().contains(destinations.keptCopyPath()));
        EXPECT_EQ(fileBytes(QStringLiteral("destinations.json.bak")), bytes);
        EXPECT_EQ(destinations.stored(), DestinationSettings());
        // The defaults are in the file now, so the next start reads them without a word.
        Destinations again(folder(), none);
        EXPECT_TRUE(again.load()) << again.lastError().toStdString();
    }

    // An earlier kept copy is not replaced.
    writeFile("not json");
    Destinations destinations(folder(), none);
    EXPECT_FALSE(destinations.load());
    EXPECT_EQ(destinations.keptCopyPath(), path() + QStringLiteral(".bak.1"));
    EXPECT_EQ(fileBytes(QStringLiteral("destinations.json.bak.1")), QByteArray("not json"));
}

TEST_F(DestinationsTest, MembersThisVersionDoesNotKnowSurviveASave) {
    writeFile(R"({"active": "Mine", "theme": {"dark": true}, "version": 7,
                  "imgur": {"api": "v2", "clientId": "c", "expiresAt": 1700000000, "albumCache": [1, 2]},
                  "custom": [{"Name": "Mine", "RequestURL": "https://up.example/", "Headers": {"X-Key": "k"},
                              "Future": {"nested": [null, 1.25]}}]})");
    Destinations destinations(folder(), none);
    ASSERT_TRUE(destinations.load()) << destinations.lastError().toStdString();
    EXPECT_EQ(destinations.stored().active, QStringLiteral("Mine"));
    EXPECT_TRUE(destinations.stored().imgur.usesApiV2());
    EXPECT_EQ(destinations.stored().imgur.expiresAt, 1700000000);
    const QJsonArray custom = destinations.stored().custom;

    destinations.stored().imgur.accessToken = QStringLiteral("token");
    ASSERT_TRUE(destinations.save()) << destinations.lastError().toStdString();
    const QJsonObject file = fileObject();
    EXPECT_EQ(file.value(QLatin1String("theme")).toObject().value(QLatin1String("dark")), QJsonValue(true));
    EXPECT_EQ(file.value(QLatin1String("version")), QJsonValue(7));
    const QJsonObject imgur = file.value(QLatin1String("imgur")).toObject();
    EXPECT_EQ(imgur.value(QLatin1String("albumCache")), QJsonValue(QJsonArray{1, 2}));
    EXPECT_EQ(imgur.value(QLatin1String("accessToken")).toString(), QStringLiteral("token"));
    EXPECT_EQ(imgur.value(QLatin1String("api")).toString(), QStringLiteral("v2"));
    EXPECT_EQ(file.value(QLatin1String("custom")).toArray(), custom);
    EXPECT_EQ(custom[0].toObject().value(QLatin1String("Future")).toObject().value(QLatin1String("nested")),
              QJsonValue(QJsonArray{QJsonValue::Null, 1.25}));
}

TEST_F(DestinationsTest, EnvironmentOverridesAreUsedButNeverWritten) {
    writeFile(R"({"imgur": {"api": "v3", "clientId": "from-file", "clientSecret": "file-secret"}})");
    QProcessEnvironment env;
    env.insert(QStringLiteral("SHOTLYN_SERVICE"), QStringLiteral("v2"));
    env.insert(QStringLiteral("SHOTLYN_CLIENT_ID"), QStringLiteral("from-env"));
    env.insert(QStringLiteral("SHOTLYN_CLIENT_SECRET"), QStringLiteral("env-secret"));
    Destinations destinations(folder(), DestinationOverrides::fromEnvironment(env));
    ASSERT_TRUE(destinations.load());
    const DestinationSettings used = destinations.effective();
    EXPECT_TRUE(used.imgur.usesApiV2());
    EXPECT_EQ(used.imgur.clientId, QStringLiteral("from-env"));
    EXPECT_EQ(used.imgur.clientSecret, QStringLiteral("env-secret"));
    EXPECT_EQ(destinations.stored().imgur.clientId, QStringLiteral("from-file"));

    destinations.stored().imgur.refreshToken = QStringLiteral("refresh");
    ASSERT_TRUE(destinations.save());
    const QJsonObject imgur = fileObject().value(QLatin1String("imgur")).toObject();
    EXPECT_EQ(imgur.value(QLatin1String("api")).toString(), QStringLiteral("v3"));
    EXPECT_EQ(imgur.value(QLatin1String("clientId")).toString(), QStringLiteral("from-file"));
    EXPECT_EQ(imgur.value(QLatin1String("clientSecret")).toString(), QStringLiteral("file-secret"));
    EXPECT_EQ(imgur.value(QLatin1String("refreshToken")).toString(), QStringLiteral("refresh"));

    // A SHOTLYN_SERVICE that names no API overrides nothing.
    env.insert(QStringLiteral("SHOTLYN_SERVICE"), QStringLiteral("v4"));
    EXPECT_FALSE(DestinationOverrides::fromEnvironment(env).api);
}

TEST_F(DestinationsTest, AnotherProcessesChangeSurvivesASave) {
    writeFile(R"({"active": "Imgur", "imgur": {"clientId": "c1", "account": ""}, "custom": []})");
    Destinations first(folder(), none);
    Destinations second(folder(), none);
    ASSERT_TRUE(first.load());
    ASSERT_TRUE(second.load());

    second.stored().imgur.account = QStringLiteral("someone");
    second.stored().imgur.accessToken = QStringLiteral("tok");
    second.stored().imgur.expiresAt = 1700003600;
    ASSERT_TRUE(second.save());

    first.stored().active = QStringLiteral("Mine");
    first.stored().custom = QJsonArray{QJsonObject{{"Name", "Mine"}}};
    ASSERT_TRUE(first.save());
    EXPECT_EQ(first.stored().imgur.account, QStringLiteral("someone"));

    Destinations reader(folder(), none);
    ASSERT_TRUE(reader.load());
    EXPECT_EQ(reader.stored().active, QStringLiteral("Mine"));
    EXPECT_EQ(reader.stored().custom.size(), 1);
    EXPECT_EQ(reader.stored().imgur.account, QStringLiteral("someone"));
    EXPECT_EQ(reader.stored().imgur.accessToken, QStringLiteral("tok"));
    EXPECT_EQ(reader.stored().imgur.expiresAt, 1700003600);
    EXPECT_EQ(reader.stored().imgur.clientId, QStringLiteral("c1"));

    // Damaged meanwhile: kept aside before the save writes.
    writeFile("garbage");
    first.stored().imgur.clientId = QStringLiteral("c2");
    ASSERT_TRUE(first.save()) << first.lastError().toStdString();
    EXPECT_EQ(fileBytes(QStringLiteral("destinations.json.bak")), QByteArray("garbage"));
    EXPECT_EQ(
        fileObject().value(QLatin1String("imgur")).toObject().value(QLatin1String("clientId")).toString(),
        QStringLiteral("c2"));
}

TEST_F(DestinationsTest, FileThatCannotBeWrittenIsReported) {
    Destinations destinations(folder() + QStringLiteral("no/such/folder/"), none);
    ASSERT_TRUE(destinations.load());
    destinations.stored().imgur.clientId = QStringLiteral("c");
    EXPECT_FALSE(destinations.save());
    EXPECT_FALSE(destinations.lastError().isEmpty());
}

} // namespace
