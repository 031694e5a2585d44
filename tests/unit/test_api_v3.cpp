/*
 * Unit tests for the Imgur API v3 client code, in three groups. The first feeds fixed answer
 * bodies and headers to the pure readers (error text, image answer, rate limits, tokens) and
 * checks their results. The second drives Destinations against a fresh temporary folder to check
 * how destinations.json is loaded, kept aside when damaged, merged and written. The third runs
 * ApiV3Upload through a Qt event loop against one ImageHost shared by the suite, checking both the
 * requests the host logs and the outcomes the uploader reports.
 */
#include "ImageHost.h"
#include "QtPrinters.h"
#include "platform/StatusLine.h"
#include "service/ApiV3Answer.h"
#include "service/ApiV3Upload.h"
#include "service/Destinations.h"
#include "service/TextHelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Formats a Unix time as a short time of day in the system locale and time zone, so expected
// labels match whatever the machine running the tests would show.
QString timeOfDay(qint64 unixSeconds) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(unixSeconds).time(),
                                      QLocale::ShortFormat);
}

// ---------------------------------------------------------------------------------------------------------
// Answers

TEST(ApiV3AnswerTest, ErrorTextOfEachAnswerShape) {
    // Each case pairs an HTTP status and body with the single line of text the reader must pull
    // out of it.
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
    // The cases cover these shapes in order: data.error as a string, data.error.message inside an
    // object, errors[0].detail, an HTML title, HTML with no usable title (falls back to "HTTP
    // status N"), JSON whose error holds no text or only spaces, an empty body (these three give
    // the status with its reason phrase), and a text whose CR LF and tab each collapse into one
    // space.
    for (const auto &c : cases)
        EXPECT_EQ(readApiV3ErrorText(c.status, c.body), c.text) << c.body.toStdString();

    // A 5000-character error text must come back cut down to at most 300 characters.
    const QString longText =
        readApiV3ErrorText(400, R"({"data":{"error":")" + QByteArray(5000, 'x') + "\"}}");
    EXPECT_LE(longText.size(), 300);
}

// A successful upload answer used by several tests; its id, deletehash and link feed the link
// checks that follow.
const QByteArray kImageAnswer =
    R"({"data":{"id":"aB3dE5f","title":"shot","name":"shot.png","datetime":1700000000,"type":"image/png",
        "animated":false,"width":640,"height":480,"size":12345,"views":0,"bandwidth":0,
        "deletehash":"Xy12Ab34Cd56Ef7","account_id":null,"account_url":null,
        "link":"https://i.imgur.com/aB3dE5f.png"},"success":true,"status":200})";

// Page and delete page are built on webUrl, the direct link is taken from the answer's "link", and
// the two thumbnails add "s" or "l" plus ".jpg" to the id on the image host.
TEST(ApiV3AnswerTest, ImageAnswerGivesThePictureAndItsFiveLinks) {
    ServiceConfig config;
    config.apiUrl = QUrl(QStringLiteral("https://api.imgur.com"));
    config.webUrl = QUrl(QStringLiteral("https://imgur.com"));
    // ApiV3LinkBases::forConfig turns the config into the web and image bases used to build the
    // links.
    const auto image = readApiV3Image(kImageAnswer, ApiV3LinkBases::forConfig(config));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->hash, QStringLiteral("aB3dE5f"));
    EXPECT_EQ(image->deleteHash, QStringLiteral("Xy12Ab34Cd56Ef7"));
    EXPECT_EQ(image->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->size, 12345);
    // dateTime is the answer's Unix "datetime" turned into text; the expected value shows the form
    // the reader produces.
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

    // inAccount follows account_id: null gives false, and any account number gives true.
    QByteArray owned = kImageAnswer;
    owned.replace(R"("account_id":null)", R"("account_id":384077)");
    EXPECT_TRUE(readApiV3Image(owned, ApiV3LinkBases::forConfig(config))->inAccount);
}

TEST(ApiV3AnswerTest, ImageAnswersThatGiveNoPicture) {
    // The bases are built directly here rather than from a config: web pages on imgur.com and
    // images on i.imgur.com.
    const ApiV3LinkBases bases{QUrl(QStringLiteral("https://imgur.com")),
                               QUrl(QStringLiteral("https://i.imgur.com"))};
    // Returns a copy of the good answer with one text swapped, so each case differs from a valid
    // answer in exactly one place.
    const auto changed = [](const char *from, const char *to) {
        return QByteArray(kImageAnswer).replace(from, to);
    };
    // Refused bodies, in order: not JSON, an error answer, success false, an empty id, an id
    // holding path characters, and a numeric id.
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

// In each case the pool with the fewest requests left sets remaining, and reset comes from that
// pool. A small reset value is read as seconds from now (120 becomes now + 120), while a large one
// is taken as a Unix time as it stands. Header names match regardless of case.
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
        // Well-formed headers never produce notices; only values that fail to parse do.
        EXPECT_TRUE(limits.notices.isEmpty());
    }

    // With a reset known, the label is the count followed by the reset as a local time of day.
    // Without one, the label is the bare count.
    const ApiV3RateLimits shown =
        readApiV3RateLimits({"X-RateLimit-UserRemaining: 12", "X-RateLimit-UserReset: 1700003600"}, now);
    EXPECT_EQ(apiV3SlotsLabel(shown),
              QStringLiteral("12 (Reset: ") + timeOfDay(1700003600) + QLatin1Char(')'));
    EXPECT_EQ(apiV3SlotsLabel(readApiV3RateLimits({"X-RateLimit-UserRemaining: 12"}, now)),
              QStringLiteral("12"));
}

// Values that are not numbers become notices, one per bad header and in header order. The bad
// client value is skipped, so the user's 20 still sets remaining.
TEST(ApiV3AnswerTest, RateValueThatIsNoNumberIsANotice) {
    const ApiV3RateLimits limits =
        readApiV3RateLimits({"X-RateLimit-ClientRemaining: abc", "X-RateLimit-UserRemaining: 20",
                             "X-Post-Rate-Limit-Reset: soon"},
                            1700000000);
    EXPECT_EQ(limits.notices, (QStringList{QStringLiteral("'abc' is not a valid integer value"),
                                           QStringLiteral("'soon' is not a valid integer value")}));
    EXPECT_EQ(limits.remaining, 20);
    // Once any notice exists, the slots label shows a fixed error text instead of the count.
    EXPECT_EQ(apiV3SlotsLabel(limits), QStringLiteral("Error gathering x-rate"));
}

// Resets up to an hour away are given in minutes: 1500 s gives 25 minutes, and 10 s still gives "1
// minute". A reset 7200 s away is given as a time of day instead, and an unknown reset (-1) gives
// "later".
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

// Tokens arrive in two ways: as the JSON of the token endpoint, or as the fragment of a callback
// address the user pastes.
TEST(ApiV3AnswerTest, TokensFromTheTokenAnswerAndFromAPastedAddress) {
    const auto answer = readApiV3TokenAnswer(
        R"({"access_token":"acc123","expires_in":3600,"token_type":"bearer","scope":null,
            "refresh_token":"ref456","account_id":384077,"account_username":"shotlyntester"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accessToken, QStringLiteral("acc123"));
    EXPECT_EQ(answer->refreshToken, QStringLiteral("ref456"));
    // expiresAt adds expires_in to the time passed in: 1700000000 + 3600 = 1700003600.
    EXPECT_EQ(answer->expiresAt(1700000000), 1700003600);
    EXPECT_EQ(answer->accountUsername, QStringLiteral("shotlyntester"));
    // A numeric account_id is returned as text.
    EXPECT_EQ(answer->accountId, QStringLiteral("384077"));

    // The pasted address has a leading space and a trailing newline; both are trimmed. The values
    // are percent-decoded, so acc%2B1 becomes acc+1 and %20 becomes a space.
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
    // A bare fragment with no address in front is accepted too.
    EXPECT_EQ(readApiV3TokenFragment(QStringLiteral("access_token=a&refresh_token=b"))->refreshToken,
              QStringLiteral("b"));

    // An error answer, a body that is not JSON, an error fragment and an empty string all give no
    // tokens.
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
    // Each test gets its own empty temporary folder, so no file carries over from one test to the
    // next.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString path() const { return folder() + QStringLiteral("destinations.json"); }

    // Overwrites destinations.json with exactly these bytes; the ASSERTs stop the test if the file
    // cannot be opened or fully written.
    void writeFile(const QByteArray &bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Reads any file in the folder, and returns empty bytes if it cannot be opened (for example,
    // when it does not exist).
    QByteArray fileBytes(const QString &name = QStringLiteral("destinations.json")) const {
        QFile file(folder() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject fileObject() const { return QJsonDocument::fromJson(fileBytes()).object(); }

    QTemporaryDir dir;
    // Default-built overrides, so stored and effective settings are the same unless a test
    // supplies its own overrides.
    DestinationOverrides none;
};

// A missing file is not an error. The defaults select "Imgur" on API v3, and saving unchanged
// defaults writes nothing.
TEST_F(DestinationsTest, MissingFileMeansTheDefaultsAndIsNotWrittenUntilSomethingChanges) {
    Destinations destinations(folder(), none);
    EXPECT_TRUE(destinations.load()) << destinations.lastError().toStdString();
    EXPECT_EQ(destinations.stored(), DestinationSettings());
    EXPECT_EQ(destinations.stored().active, QStringLiteral("Imgur"));
    EXPECT_FALSE(destinations.stored().imgur.usesApiV2());
    EXPECT_TRUE(destinations.save());
    EXPECT_FALSE(QFile::exists(path()));

    // Once a value differs from the defaults, save writes the file with owner-only permissions
    // (0600), since it can hold client secrets and tokens, and it records the api as "v3"
    // explicitly.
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
    // Damage covered: JSON that does not parse, a top-level array, a field of the wrong type
    // (including a non-integer expiresAt), imgur given as a string, a custom entry that is not an
    // object, and active given as an array.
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
        // Every file is cleared so that each case finds the ".bak" name free.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(folder() + name);
        writeFile(bytes);
        Destinations destinations(folder(), none);
        // A damaged file makes load fail. The error names both the file and its kept copy, the
        // copy holds the exact damaged bytes, and the settings fall back to the defaults.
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
    // The file mixes known fields with members this code does not read (theme, version,
    // albumCache, Future); save must write the unknown ones back unchanged.
    writeFile(R"({"active": "Mine", "theme": {"dark": true}, "version": 7,
                  "imgur": {"api": "v2", "clientId": "c", "expiresAt": 1700000000, "albumCache": [1, 2]},
                  "custom": [{"Name": "Mine", "RequestURL": "https://up.example/", "Headers": {"X-Key": "k"},
                              "Future": {"nested": [null, 1.25]}}]})");
    Destinations destinations(folder(), none);
    ASSERT_TRUE(destinations.load()) << destinations.lastError().toStdString();
    EXPECT_EQ(destinations.stored().active, QStringLiteral("Mine"));
    EXPECT_TRUE(destinations.stored().imgur.usesApiV2());
    EXPECT_EQ(destinations.stored().imgur.expiresAt, 1700000000);
    // custom is kept as raw JSON, so its entries, nested nulls and decimals included, round-trip
    // exactly.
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

// The environment can set the API, client id and secret. effective() applies these values, while
// stored() and the saved file keep what the file held.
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

// Two instances load the same file. Each saves its own changes, and the test expects both sets to
// survive: second's login fields and first's active and custom.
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
    // After its save, first also sees the account that second wrote, so save reads the file again
    // and merges before writing.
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
    // The folder does not exist. load treats the missing file as defaults, but save cannot create
    // the file, so it returns false and leaves an error text.
    Destinations destinations(folder() + QStringLiteral("no/such/folder/"), none);
    ASSERT_TRUE(destinations.load());
    destinations.stored().imgur.clientId = QStringLiteral("c");
    EXPECT_FALSE(destinations.save());
    EXPECT_FALSE(destinations.lastError().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Uploads and deletes against the stand-in host

const QString kClientId = QStringLiteral("test-client-0123");

// Records every status text so the tests can check exactly what was shown.
struct RecordingStatus : StatusLine {
    QStringList texts;
    void setStatus(const QString &text) override { texts.append(text); }
};

// Records progress calls. started stays -1 until an upload begins, and sent adds up every chunk
// reported.
struct RecordingProgress : UploadProgress {
    qint64 started = -1;
    qint64 sent = 0;
    bool failed = false;
    void uploadStarted(qint64 bodySize) override { started = bodySize; }
    void bodySent(qint64 count) override { sent += count; }
    void uploadFailed() override { failed = true; }
};

// Builds a picture of the given size: a fixed 24-byte header followed by filler bytes computed
// from each index. The same size always gives the same bytes, so the downloaded copy can be
// compared with the original.
QByteArray makePicture(qsizetype size) {
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x10\x00\x00\x00\x08", 24);
    for (qsizetype i = png.size(); i < size; ++i)
        png.append(char(i * 7 % 251));
    return png;
}

// The host logs each header as a [name, value] pair. The first name matching regardless of case
// wins, and an empty string means the header was not sent.
QString headerOf(const QJsonObject &request, const QString &name) {
    for (const QJsonValue &header : request.value(QLatin1String("headers")).toArray()) {
        if (header[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return header[1].toString();
    }
    return {};
}

class ApiV3UploadTest : public ::testing::Test {
protected:
    // One ImageHost serves the whole suite and is started with kClientId as the only client id it
    // accepts; TearDownTestSuite frees it once every test has run.
    static void SetUpTestSuite() {
        host = std::make_unique<ImageHost>(QStringList{QStringLiteral("--client-id"), kClientId});
    }
    static void TearDownTestSuite() { host.reset(); }

    // Every test starts from the same host state. reset() clears the host's stored data, and the
    // request log that tests count relies on being cleared too. configure() returns every switch
    // to its default: no failures, a full rate budget (client 12500, user 2000, post 1250) and
    // resets sent as seconds, 3600 away.
    void SetUp() override {
        ASSERT_TRUE(host->isRunning()) << host->error().toStdString();
        ASSERT_TRUE(host->reset());
        ASSERT_TRUE(host->configure({{"fail_status", 0},
                                     {"maintenance", false},
                                     {"rate_limited", false},
                                     {"drop_connection", false},
                                     {"bad_rate_header", false},
                                     {"no_rate_headers", false},
                                     {"v3_error_shape", ""},
                                     {"upload_answer", QJsonValue::Null},
                                     {"v3_client_remaining", 12500},
                                     {"v3_user_remaining", 2000},
                                     {"v3_post_remaining", 1250},
                                     {"v3_reset_form", "seconds"},
                                     {"v3_reset_in", 3600}}));
        // API and web addresses both point at the host, so every expected link is built on
        // host->baseUrl().
        config.apiUrl = host->baseUrl();
        config.webUrl = host->baseUrl();
        config.siteUrl = QUrl(QStringLiteral("https://shotlyn.example"));
        uploader = std::make_unique<ApiV3Upload>(config);
        uploader->setCredentials({kClientId, {}});
        // The recorders are replaced so that texts and counts start fresh in each test, and in
        // each pass when a test calls SetUp() again.
        status = RecordingStatus();
        progress = RecordingProgress();
    }

    // Runs one upload to completion and returns its outcome. start() is queued with singleShot(0)
    // so it runs inside loop.exec(): a finished signal emitted straight away (as when no client id
    // is set) then still finds the loop running. If start() ran before exec(), that quit would be
    // lost and exec() would wait forever.
    UploadOutcome upload(const QString &path = QStringLiteral("/tmp/pictures/shot.png"),
                         const QByteArray &bytes = makePicture(1536)) {
        UploadOutcome outcome;
        QEventLoop loop;
        // The connection uses the loop as its context object, so it is dropped when the loop is
        // destroyed. Without that, each call would add one more handler to the uploader.
        QObject::connect(uploader.get(), &ApiV3Upload::finished, &loop, [&](const UploadOutcome &ended) {
            outcome = ended;
            loop.quit();
        });
        QTimer::singleShot(0, &loop,
                           [&] { uploader->start(path, bytes, QStringLiteral(".png"), status, progress); });
        loop.exec();
        return outcome;
    }

    // Same event-loop pattern as upload(), waiting for deleteFinished. The target carried by the
    // signal must be the string that was passed in.
    UploadOutcome remove(const QString &idOrDeleteHash) {
        UploadOutcome outcome;
        QEventLoop loop;
        QObject::connect(uploader.get(), &ApiV3Upload::deleteFinished, &loop,
                         [&](const QString &target, const UploadOutcome &ended) {
                             EXPECT_EQ(target, idOrDeleteHash);
                             outcome = ended;
                             loop.quit();
                         });
        QTimer::singleShot(0, &loop, [&] { uploader->deleteImage(idOrDeleteHash); });
        loop.exec();
        return outcome;
    }

    // The pictures the host keeps, by id.
    QJsonObject storedImages() const {
        QJsonObject images;
        const QJsonObject account =
            QJsonDocument::fromJson(host->send("GET", "/_control/account").body).object();
        for (const QJsonValue &image :
             account.value(QLatin1String("v3")).toObject().value(QLatin1String("images")).toArray())
            images.insert(image[QLatin1String("id")].toString(), image);
        return images;
    }

    // A login through the host's token page, as a pasted address brings it.
    ApiV3Tokens login() const {
        const ImageHost::Reply page =
            host->send("GET", "/oauth2/authorize?client_id=" + kClientId.toLatin1() + "&response_type=token");
        const QRegularExpressionMatch address =
            QRegularExpression(QStringLiteral("id=\"token-address\" href=\"([^\"]+)\""))
                .match(QString::fromUtf8(page.body));
        EXPECT_TRUE(address.hasMatch()) << page.body.toStdString();
        const auto tokens = readApiV3TokenFragment(address.captured(1));
        EXPECT_TRUE(tokens);
        return tokens.value_or(ApiV3Tokens());
    }

    static std::unique_ptr<ImageHost> host;
    ServiceConfig config;
    std::unique_ptr<ApiV3Upload> uploader;
    RecordingStatus status;
    RecordingProgress progress;
};

// Out-of-class definition of the static member shared by the suite.
std::unique_ptr<ImageHost> ApiV3UploadTest::host;

TEST_F(ApiV3UploadTest, AnonymousUploadSendsTheClientIdAndTheFormAndGetsItsLinks) {
    const QByteArray picture = makePicture(1536);
    // The space in "my shot.png" checks that the name is sent as it is.
    const UploadOutcome outcome = upload(QStringLiteral("/tmp/pictures/my shot.png"), picture);
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();

    const QJsonArray requests = host->requests();
    // Exactly one request means nothing was tried again and no extra call was made.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests[0].toObject();
    EXPECT_EQ(request[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    EXPECT_EQ(request[QStringLiteral("path")].toString(), QStringLiteral("/3/image"));
    EXPECT_EQ(headerOf(request, QStringLiteral("Authorization")), QStringLiteral("Client-ID ") + kClientId);
    EXPECT_TRUE(
        headerOf(request, QStringLiteral("Content-Type")).startsWith(QLatin1String("multipart/form-data")));
    // The form carries type "file", the file name, and the name without its extension as the
    // title; the image part carries the same name and the full 1536 bytes.
    EXPECT_EQ(request[QStringLiteral("form")].toObject(),
              (QJsonObject{{"type", "file"}, {"name", "my shot.png"}, {"title", "my shot"}}));
    EXPECT_EQ(request[QStringLiteral("files")].toObject(),
              (QJsonObject{{"image", QJsonObject{{"filename", "my shot.png"}, {"size", 1536}}}}));

    const QString base = host->baseUrl().toString();
    const QJsonObject stored = storedImages().value(outcome.image.hash).toObject();
    ASSERT_FALSE(stored.isEmpty()) << outcome.image.hash.toStdString();
    EXPECT_EQ(outcome.image.deleteHash, stored[QStringLiteral("deletehash")].toString());
    EXPECT_FALSE(outcome.image.inAccount);
    EXPECT_EQ(outcome.image.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(outcome.image.links.direct, base + QLatin1Char('/') + outcome.image.hash + QStringLiteral(".png"));
    EXPECT_EQ(outcome.image.links.page, base + QLatin1Char('/') + outcome.image.hash);
    EXPECT_EQ(outcome.image.links.deletePage, base + QStringLiteral("/delete/") + outcome.image.deleteHash);
    EXPECT_EQ(outcome.image.links.smallSquare,
              base + QLatin1Char('/') + outcome.image.hash + QStringLiteral("s.jpg"));
    EXPECT_EQ(outcome.image.links.largeThumbnail,
              base + QLatin1Char('/') + outcome.image.hash + QStringLiteral("l.jpg"));
    // Fetching the direct link's path back from the host must return the very bytes that were
    // sent.
    EXPECT_EQ(host->send("GET", QUrl(outcome.image.links.direct).path().toLatin1()).body, picture);

    EXPECT_EQ(status.texts, QStringList{QStringLiteral("Sending picture (png)... ") + sizeToText(1536) +
                                        QStringLiteral(" - my shot.png")});
    // uploadStarted reports the whole multipart body size the host received, and the bodySent
    // chunks add up to that same total.
    EXPECT_EQ(progress.started, request[QStringLiteral("body_length")].toInt());
    EXPECT_EQ(progress.sent, progress.started);
    // After the upload, the post pool of 1250 is down to 1249, the smallest of the three pools.
    EXPECT_EQ(uploader->remaining(), 1249); // the upload counted the post pool down
    EXPECT_TRUE(outcome.slotsLabel.startsWith(QLatin1String("1249 (Reset: ")))
        << outcome.slotsLabel.toStdString();
}

// A file name holding a quote and CR LF pairs must stay inside the name field. The form keeps
// exactly its three fields, and the quote, CR and LF arrive percent-encoded as %22, %0D and %0A.
TEST_F(ApiV3UploadTest, FileNameCannotAddFormFields) {
    const UploadOutcome outcome = upload(QStringLiteral("/tmp/a\"\r\n\r\nalbum.png"));
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    const QJsonObject request = host->requests()[0].toObject();
    const QJsonObject form = request[QStringLiteral("form")].toObject();
    EXPECT_EQ(form.keys(),
              (QStringList{QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("type")}));
    EXPECT_EQ(form[QStringLiteral("name")].toString(), QStringLiteral("a%22%0D%0A%0D%0Aalbum.png"));
}

TEST_F(ApiV3UploadTest, WithoutAClientIdNothingIsSent) {
    // An empty client id and one made only of spaces are both refused before any request: upload
    // and delete each end Rejected.
    for (const QString &clientId : {QString(), QStringLiteral("  ")}) {
        uploader->setCredentials({clientId, {}});
        const UploadOutcome outcome = upload();
        EXPECT_EQ(outcome.error, UploadError::Rejected);
        EXPECT_EQ(
            outcome.message,
            QStringLiteral("Uploads to Imgur need the Client ID of an application registered with Imgur. "
                           "Enter it in Settings, \"Upload destination\" (or set SHOTLYN_CLIENT_ID). Imgur "
                           "registers applications at https://api.imgur.com/oauth2/addclient."));
        EXPECT_EQ(remove(QStringLiteral("abc")).error, UploadError::Rejected);
    }
    // No request reached the host and uploadStarted was never called.
    EXPECT_TRUE(host->requests().isEmpty());
    EXPECT_EQ(progress.started, -1);
}

// Each case switches on one fault and expects one failed outcome with no picture. The host logs
// one request per case, so no error leads to a second try.
TEST_F(ApiV3UploadTest, EachErrorAnswerIsAFailedUpload) {
    const struct {
        QJsonObject switches;
        QString clientId;
        UploadError error;
        QString message;
    } cases[] = {
        {{{"v3_error_shape", "text"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: Image format not supported, or image is corrupt.")},
        {{{"v3_error_shape", "object"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: File type invalid (1)")},
        {{{"v3_error_shape", "html502"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: 502 Bad Gateway")},
        {{{"v3_error_shape", "edge429"}},
         kClientId,
         UploadError::RateLimited,
         QStringLiteral("The upload limit of the service is reached; try again in 60 minutes.")},
        {{{"rate_limited", true}},
         kClientId,
         UploadError::RateLimited,
         QStringLiteral("The upload limit of the service is reached; try again in 60 minutes.")},
        {{{"fail_status", 500}, {"fail_message", "Internal trouble"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: Internal trouble")},
        // An error answer with a success status, and answers that give no picture.
        {{{"fail_status", 200}, {"fail_message", "No image data was sent to the upload api"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: No image data was sent to the upload api")},
        {{{"upload_answer", R"({"data":{"id":"x","link":"ftp://h/x.png"},"success":true})"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: the service's answer holds no web link to the picture")},
        {{{"upload_answer", "<upload/>"}},
         kClientId,
         UploadError::Rejected,
         QStringLiteral("Send Error: the service's answer holds no link to the picture")},
        {{},
         QStringLiteral("someone-else"),
         UploadError::Rejected,
         QStringLiteral("Send Error: Invalid client_id")},
        {{{"maintenance", true}}, kClientId, UploadError::Maintenance, QString()},
    };
    for (const auto &c : cases) {
        // Calling SetUp() again resets the host, the switches, the uploader and the recorders
        // between cases.
        SetUp();
        ASSERT_TRUE(host->configure(c.switches));
        uploader->setCredentials({c.clientId, {}});
        const UploadOutcome outcome = upload();
        EXPECT_EQ(outcome.error, c.error) << outcome.message.toStdString();
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(outcome.image.links.direct.isEmpty());
        EXPECT_TRUE(outcome.image.hash.isEmpty());
        EXPECT_EQ(host->requests().size(), 1); // never tried again
    }
}

TEST_F(ApiV3UploadTest, RateHeadersInBothResetFormsAndWhenTheyAreNoNumber) {
    // 40 user requests left is the smallest pool, so one upload leaves 39. The reset arrives as a
    // Unix time 7200 s ahead, so it must fall between the times taken before and after the upload
    // plus 7200.
    ASSERT_TRUE(
        host->configure({{"v3_reset_form", "unix"}, {"v3_reset_in", 7200}, {"v3_user_remaining", 40}}));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    UploadOutcome outcome = upload();
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    EXPECT_EQ(uploader->remaining(), 39);
    EXPECT_GE(uploader->reset(), before + 7200);
    EXPECT_LE(uploader->reset(), QDateTime::currentSecsSinceEpoch() + 7200);

    // Only the form switch changes here; v3_reset_in stays at 7200, so the seconds form must give
    // the same window.
    ASSERT_TRUE(host->configure({{"v3_reset_form", "seconds"}}));
    outcome = upload();
    EXPECT_GE(uploader->reset(), before + 7200);
    EXPECT_LE(uploader->reset(), QDateTime::currentSecsSinceEpoch() + 7200);

    // A rate header that is not a number does not fail the upload: the outcome carries the notice
    // and the slots label shows the error text.
    ASSERT_TRUE(host->configure({{"bad_rate_header", true}}));
    outcome = upload();
    EXPECT_TRUE(outcome.ok()) << outcome.message.toStdString();
    EXPECT_EQ(outcome.slotsLabel, QStringLiteral("Error gathering x-rate"));
    EXPECT_TRUE(outcome.notices.contains(QStringLiteral("'abc' is not a valid integer value")));

    // With no rate headers, remaining becomes -1 and the slots label is left empty.
    ASSERT_TRUE(host->configure({{"bad_rate_header", false}, {"no_rate_headers", true}}));
    outcome = upload();
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(uploader->remaining(), -1);
    EXPECT_TRUE(outcome.slotsLabel.isEmpty());
}

TEST_F(ApiV3UploadTest, LoginUploadsIntoAnAlbumAndAnEndedLoginAsksForANewOne) {
    const ApiV3Tokens tokens = login();
    ASSERT_FALSE(tokens.accessToken.isEmpty());
    // The album is created with the bearer token directly on the host, outside the uploader.
    const ImageHost::Reply album = host->send("POST", "/3/album", "title=Trip",
                                              {"Authorization: Bearer " + tokens.accessToken.toUtf8(),
                                               "Content-Type: application/x-www-form-urlencoded"});
    const QString albumId = QJsonDocument::fromJson(album.body)["data"]["id"].toString();
    ASSERT_FALSE(albumId.isEmpty()) << album.body.toStdString();

    // With an access token set, the upload sends Bearer instead of Client-ID, adds the album
    // field, and the host stores the picture under that album and the logged-in owner.
    uploader->setCredentials({kClientId, tokens.accessToken});
    uploader->setAlbum(albumId);
    const UploadOutcome outcome = upload();
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.image.inAccount);
    const QJsonObject request = host->requests().last().toObject();
    EXPECT_EQ(headerOf(request, QStringLiteral("Authorization")),
              QStringLiteral("Bearer ") + tokens.accessToken);
    EXPECT_EQ(request[QStringLiteral("form")][QStringLiteral("album")].toString(), albumId);
    const QJsonObject stored = storedImages().value(outcome.image.hash).toObject();
    EXPECT_EQ(stored[QStringLiteral("album")].toString(), albumId);
    EXPECT_EQ(stored[QStringLiteral("owner")].toString(), tokens.accountUsername);

    // The owner deletes by id.
    const UploadOutcome removed = remove(outcome.image.hash);
    EXPECT_TRUE(removed.ok()) << removed.message.toStdString();
    EXPECT_FALSE(storedImages().contains(outcome.image.hash));

    // Once the host expires its tokens, the same upload ends with LoginNeeded, not a plain
    // rejection.
    ASSERT_EQ(host->send("POST", "/_control/expire_tokens").status, 200);
    const UploadOutcome ended = upload();
    EXPECT_EQ(ended.error, UploadError::LoginNeeded);
    EXPECT_EQ(ended.message, QStringLiteral("Send Error: The access token provided is invalid."));
}

TEST_F(ApiV3UploadTest, DeleteByDeleteHash) {
    const UploadOutcome outcome = upload();
    ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString();
    // An id needs the owner's login; the deletehash does not.
    EXPECT_EQ(remove(outcome.image.hash).error, UploadError::Rejected);
    EXPECT_TRUE(storedImages().contains(outcome.image.hash));

    // The deletehash deletes anonymously, with only the Client-ID header.
    const UploadOutcome removed = remove(outcome.image.deleteHash);
    EXPECT_TRUE(removed.ok()) << removed.message.toStdString();
    EXPECT_FALSE(storedImages().contains(outcome.image.hash));
    EXPECT_EQ(headerOf(host->requests().last().toObject(), QStringLiteral("Authorization")),
              QStringLiteral("Client-ID ") + kClientId);

    // A second delete of the same hash finds nothing and passes on the host's message, which names
    // the hash.
    const UploadOutcome again = remove(outcome.image.deleteHash);
    EXPECT_EQ(again.error, UploadError::Rejected);
    EXPECT_EQ(again.message,
              QStringLiteral("Send Error: Unable to find an image with the id, ") + outcome.image.deleteHash);

    // Whatever the text, it names one picture: it cannot reach another route.
    remove(QStringLiteral("../album/x"));
    EXPECT_EQ(host->requests().last()[QStringLiteral("path")].toString(),
              QStringLiteral("/3/image/..%2Falbum%2Fx"));
}

TEST_F(ApiV3UploadTest, TransportFailure) {
    // The host drops the connection, so there is no HTTP answer. The outcome is Network, the
    // message keeps the "Send Error: " prefix, and uploadFailed is called.
    ASSERT_TRUE(host->configure({{"drop_connection", true}}));
    const UploadOutcome outcome = upload();
    EXPECT_EQ(outcome.error, UploadError::Network);
    EXPECT_TRUE(outcome.message.startsWith(QLatin1String("Send Error: ")));
    EXPECT_TRUE(progress.failed);
}

} // namespace
