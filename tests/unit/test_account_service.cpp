// The account flows against the stand-in host, which checks every signature with oauthlib.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "platform/StatusLine.h"
#include "service/AccountService.h"
#include "service/OAuthClient.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

struct NullStatus : StatusLine {
    void setStatus(const QString &) override {}
};

struct CountingProgress : UploadProgress {
    qint64 total = -1;
    qint64 sent = 0;
    void uploadStarted(qint64 size) override { total = size; }
    void bodySent(qint64 count) override { sent += count; }
};

template <typename F> bool runUntil(F condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

QByteArray picture() {
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x04\x00\x00\x00\x03", 24);
    return png + QByteArray(200, 'x');
}

// Runs an account upload to its end.
UploadOutcome uploadNow(AccountService &service, const QString &path, StatusLine &status,
                        UploadProgress &progress) {
    std::optional<UploadOutcome> outcome;
    service.uploadPicture(path, picture(), ".png", status, progress,
                          [&outcome](const UploadOutcome &ended) { outcome = ended; });
    if (!runUntil([&outcome] { return outcome.has_value(); })) {
        UploadOutcome notEnded;
        notEnded.error = UploadError::Network;
        notEnded.message = QStringLiteral("the upload did not end");
        return notEnded;
    }
    return *outcome;
}

QString headerOf(const QJsonObject &request, const QString &name) {
    for (const QJsonValue &h : request["headers"].toArray()) {
        if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return h.toArray().at(1).toString();
    }
    return {};
}

class AccountServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { host = std::make_unique<ImageHost>(); }
    static void TearDownTestSuite() { host.reset(); }

    void SetUp() override {
        ASSERT_TRUE(host->isRunning()) << host->error().toStdString();
        ASSERT_TRUE(host->configure({{"account_fail_status", 0},
                                     {"bad_rate_header", false},
                                     {"fail_status", 0},
                                     {"maintenance", false}}));
        config.apiUrl = config.webUrl = host->baseUrl();
        config.siteUrl = QUrl("https://shotlyn.example");
        config.consumerKey = "0123456789abcdef0123456789abcdef012345678";
        config.consumerSecret = "fedcba9876543210fedcba9876543210";
        service = std::make_unique<AccountService>(config, settings, prompter);
        service->openBrowser = [this](const QUrl &url) { opened.append(url); };
        service->diagnosticMode = [] { return true; };
        service->diagnosticLine = [this](const QString &line) { log += line + '\n'; };
        QObject::connect(service.get(), &AccountService::notice,
                         [this](AccountService::Notice, const QString &title, const QString &text) {
                             balloonTitles.append(title);
                             balloons.append(text);
                         });
        QObject::connect(service.get(), &AccountService::loginChanged,
                         [this](bool in) { shownLoggedIn = in; });
        QObject::connect(service.get(), &AccountService::pinRequested,
                         [this](OAuthClient *c) { pinClient = c; });
        QObject::connect(service.get(), &AccountService::pinRejected, [this](OAuthClient *) { ++rejected; });
    }

    QString pinShownFor(const QUrl &authorizePage) const {
        const ImageHost::Reply page =
            host->send("GET", authorizePage.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        return QRegularExpression("id=\"pin\">(\\d+)<").match(QString::fromUtf8(page.body)).captured(1);
    }

    // The whole PIN login, then the account data that follow it.
    void logIn() {
        service->startLogin();
        ASSERT_TRUE(runUntil([this] { return pinClient != nullptr; }));
        ASSERT_EQ(opened.size(), 1);
        service->continueLogin(pinClient, pinShownFor(opened.first()));
        ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
        ASSERT_TRUE(settings.value(BoolSetting::LoggedIn));
    }

    QJsonArray requestsTo(const QString &path) const {
        QJsonArray found;
        for (const QJsonValue &r : host->requests()) {
            if (r.toObject()["path"].toString() == path)
                found.append(r);
        }
        return found;
    }

    static std::unique_ptr<ImageHost> host;
    ServiceConfig config;
    SettingsStore settings;
    RecordingPrompter prompter;
    std::unique_ptr<AccountService> service;
    QList<QUrl> opened;
    QString log;
    QStringList balloons;
    QStringList balloonTitles;
    bool shownLoggedIn = false;
    OAuthClient *pinClient = nullptr;
    int rejected = 0;
};

std::unique_ptr<ImageHost> AccountServiceTest::host;

TEST_F(AccountServiceTest, PinLoginWithAWrongPinFirst) {
    service->startLogin();
    ASSERT_TRUE(runUntil([this] { return pinClient != nullptr; }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), "/oauth/authorize");
    EXPECT_TRUE(opened.first().query().startsWith("oauth_token="));
    const QString pin = pinShownFor(opened.first());
    ASSERT_FALSE(pin.isEmpty());

    service->continueLogin(pinClient, pin + "9");
    ASSERT_TRUE(runUntil([this] { return rejected == 1; }));
    EXPECT_FALSE(settings.value(BoolSetting::LoggedIn));

    service->continueLogin(pinClient, " " + pin + "\r\n"); // as pasted from the page
    ASSERT_TRUE(
        runUntil([this] { return settings.value(BoolSetting::LoggedIn) && service->callsInFlight() == 0; }));
    EXPECT_TRUE(shownLoggedIn);
    const QString secret = settings.value(StringSetting::AccessTokenSecret);
    EXPECT_FALSE(settings.value(StringSetting::AccessToken).isEmpty());
    EXPECT_FALSE(secret.isEmpty());
    EXPECT_EQ(service->accountData().url, "shotlyntester");
    EXPECT_EQ(service->labels().account, "shotlyntester (free)");
    EXPECT_EQ(service->labels().albums, "0"); // "No albums" is an empty list
    EXPECT_TRUE(service->albums().isEmpty());
    EXPECT_TRUE(balloons.contains("Imgur login successful."));
    EXPECT_FALSE(log.contains(secret));
    EXPECT_TRUE(log.contains("AccessTokenSecret=<hidden>"));
    EXPECT_TRUE(log.contains("SignKey=<hidden>"));
    EXPECT_FALSE(log.contains(config.consumerSecret));

    // The layouts as sent; the host accepted each signature.
    const QString requestToken =
        headerOf(requestsTo("/oauth/request_token").last().toObject(), "Authorization");
    EXPECT_TRUE(
        QRegularExpression("^OAuth oauth_nonce=\"[A-Z]{20}\", oauth_callback=\"oob\", oauth_token=\"\", "
                           "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"\\d+\", "
                           "oauth_consumer_key=\"[0-9a-f]{41}\", oauth_signature=\"[^\"]+\", "
                           "oauth_version=\"1.0\"$")
            .match(requestToken)
            .hasMatch())
        << requestToken.toStdString();
    const QString call = headerOf(requestsTo("/2/account").last().toObject(), "Authorization");
    EXPECT_TRUE(call.contains("\",  oauth_signature=\"")) << call.toStdString();
}

TEST_F(AccountServiceTest, ExpiredStoredLoginOffersToLogInAgain) {
    settings.setValue(BoolSetting::LoggedIn, true);
    settings.setValue(StringSetting::AccessToken, "revokedtoken");
    settings.setValue(StringSetting::AccessTokenSecret, "revokedsecret");
    prompter.confirmAnswer = false;
    service->restoreLogin();
    EXPECT_TRUE(shownLoggedIn); // shown at once, before the service has answered
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0 && !prompter.messages.isEmpty(); }));
    EXPECT_EQ(prompter.messages, QStringList{"The Imgur login has expired. Log in again?"});
    EXPECT_FALSE(settings.value(BoolSetting::LoggedIn));
    EXPECT_FALSE(shownLoggedIn);
    EXPECT_TRUE(requestsTo("/2/account/albums").isEmpty());
}

TEST_F(AccountServiceTest, IncompleteStoredLoginIsDropped) {
    settings.setValue(BoolSetting::LoggedIn, true);
    settings.setValue(StringSetting::AccessToken, "token");
    service->restoreLogin();
    EXPECT_FALSE(settings.value(BoolSetting::LoggedIn));
    EXPECT_EQ(service->callsInFlight(), 0);
}

TEST_F(AccountServiceTest, NewAlbumIsChosenAndUploadsAreFiledIntoIt) {
    logIn();
    ASSERT_TRUE(host->reset());
    settings.setValue(IntSetting::AlbumPrivacy, 1);
    service->createAlbum("Tom & Jerry's <Trip>"); // the host writes it with entities
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    const QJsonArray created = requestsTo("/2/account/albums");
    ASSERT_GE(created.size(), 2);
    EXPECT_EQ(created.first().toObject()["method"].toString(), "POST");
    EXPECT_TRUE(balloons.contains("Album created."));
    EXPECT_EQ(service->selectedAlbumTitle(), "Tom & Jerry's <Trip>");
    EXPECT_EQ(service->labels().albums, "1");
    const QString albumId = service->albums().first().id;
    service->storeToSettings(); // and the next start finds it again
    EXPECT_EQ(settings.value(StringSetting::LastAlbum), "Tom &amp; Jerry's &lt;Trip&gt;");
    AccountService nextStart(config, settings, prompter);
    nextStart.restoreFromSettings();
    EXPECT_EQ(nextStart.selectedAlbumTitle(), "Tom & Jerry's <Trip>");

    NullStatus status;
    CountingProgress progress;
    const UploadOutcome sent = uploadNow(*service, "/tmp/my shot.png", status, progress);
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    EXPECT_TRUE(sent.image.links.direct.startsWith(host->baseUrl().toString()));
    const QString filedHash = sent.image.hash;
    EXPECT_FALSE(filedHash.isEmpty());
    EXPECT_EQ(progress.sent, progress.total);
    EXPECT_EQ(progress.total, picture().size() + 386); // the picture and the fixed lines of the body
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    const QJsonArray filed = requestsTo("/2/account/albums/" + albumId);
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(service->labels().images, "1");

    // "-No Album-" chosen: no filing.
    service->selectAlbum(0);
    const UploadOutcome unfiled = uploadNow(*service, "b.png", status, progress);
    ASSERT_TRUE(unfiled.ok());
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_EQ(requestsTo("/2/account/albums/" + albumId).size(), 1);

    // Emptying, then deleting the album.
    service->selectAlbum(1);
    service->deleteAlbumImages(albumId);
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_TRUE(balloons.contains("All images in the album have been deleted"));
    EXPECT_EQ(requestsTo("/2/account/images/" + filedHash).size(), 1);
    EXPECT_EQ(requestsTo("/2/account/images/" + unfiled.image.hash).size(), 0); // not in the album
    service->deleteAlbum(albumId);
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_TRUE(balloons.contains("Album deleted."));
    EXPECT_EQ(service->selectedAlbum(), 0);
    EXPECT_TRUE(service->albums().isEmpty());
}

TEST_F(AccountServiceTest, FailedUploadsDescribeNoPicture) {
    logIn();
    NullStatus status;
    CountingProgress progress;
    const UploadOutcome first = uploadNow(*service, "a.png", status, progress);
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.image.inAccount);
    const ImageInfo before = first.image;
    const qint32 credits = service->accountData().rateRemaining;

    // A rate-limit value that is no number is as good as none.
    ASSERT_TRUE(host->configure({{"bad_rate_header", true}}));
    const UploadOutcome odd = uploadNow(*service, "b.png", status, progress);
    EXPECT_TRUE(odd.ok());
    EXPECT_NE(odd.image.hash, before.hash);
    EXPECT_FALSE(odd.image.hash.isEmpty());
    EXPECT_EQ(service->accountData().rateRemaining, credits);

    ASSERT_TRUE(host->configure({{"bad_rate_header", false}, {"account_fail_status", 500}}));
    balloons.clear();
    const UploadOutcome failed = uploadNow(*service, "c.png", status, progress);
    EXPECT_EQ(failed.error, UploadError::Rejected);
    EXPECT_EQ(failed.message, "Send Error: Request failed");
    EXPECT_TRUE(failed.image.hash.isEmpty());
    EXPECT_TRUE(failed.image.links.direct.isEmpty());
    EXPECT_TRUE(balloons.contains("Request failed"));
    EXPECT_TRUE(settings.value(BoolSetting::LoggedIn)); // only a 401 ends the login
    EXPECT_TRUE(shownLoggedIn);

    // The maintenance notice is told apart from an answer without links.
    ASSERT_TRUE(host->configure({{"account_fail_status", 0}, {"maintenance", true}}));
    const UploadOutcome down = uploadNow(*service, "d.png", status, progress);
    EXPECT_EQ(down.error, UploadError::Maintenance);
    EXPECT_TRUE(down.image.links.direct.isEmpty());
}

// Only a login the service refuses asks for a new one; any other failed call shows its error and leaves the
// login, and with it Logout, as they are.
TEST_F(AccountServiceTest, OtherFailuresLeaveTheLoginAlone) {
    logIn();
    for (const int status : {403, 500}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(host->configure({{"account_fail_status", status}}));
        balloons.clear();
        service->requestAccount();
        ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
        EXPECT_EQ(balloonTitles.last(), "Imgur API Error " + QString::number(status));
        EXPECT_EQ(balloons, QStringList{"Request failed"});
        EXPECT_TRUE(shownLoggedIn);
        EXPECT_TRUE(settings.value(BoolSetting::LoggedIn));
    }

    // The album chosen last was deleted on the web site: the picture goes up, the filing fails by name.
    ASSERT_TRUE(host->configure({{"account_fail_status", 0}}));
    settings.setValue(StringSetting::LastAlbum, "Gone");
    settings.setValue(StringSetting::LastAlbumId, "gone1");
    service->restoreFromSettings();
    QStringList unfiled;
    QObject::connect(
        service.get(), &AccountService::filingFailed,
        [&](const QString &hash, const QString &reason) { unfiled.append(hash + ": " + reason); });
    NullStatus status;
    CountingProgress progress;
    const UploadOutcome sent = uploadNow(*service, "a.png", status, progress);
    ASSERT_TRUE(sent.ok());
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_EQ(unfiled, QStringList{sent.image.hash + ": Album not found"});
    EXPECT_EQ(balloonTitles.last(), "Imgur API Error 404");
    EXPECT_TRUE(shownLoggedIn);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

TEST_F(AccountServiceTest, UploadWithAnExpiredLoginIsNotSent) {
    settings.setValue(BoolSetting::LoggedIn, true);
    settings.setValue(StringSetting::AccessToken, "revokedtoken");
    settings.setValue(StringSetting::AccessTokenSecret, "revokedsecret");
    prompter.confirmAnswer = false;
    NullStatus status;
    CountingProgress progress;
    const UploadOutcome outcome = uploadNow(*service, "a.png", status, progress);
    EXPECT_EQ(outcome.error, UploadError::LoginNeeded);
    EXPECT_TRUE(outcome.message.isEmpty());
    ASSERT_TRUE(runUntil([this] { return !prompter.messages.isEmpty(); })); // once the answer is handled
    EXPECT_EQ(prompter.messages, QStringList{"The Imgur login has expired. Log in again?"});
    EXPECT_FALSE(settings.value(BoolSetting::LoggedIn));
    EXPECT_TRUE(outcome.image.links.direct.isEmpty());

    // Where nobody can answer, the login ends without the question.
    settings.setValue(BoolSetting::LoggedIn, true);
    prompter.messages.clear();
    service->setInteractive(false);
    EXPECT_EQ(uploadNow(*service, "b.png", status, progress).error, UploadError::LoginNeeded);
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_FALSE(settings.value(BoolSetting::LoggedIn));
}

// An album made for the test holding pictures that went up into the account; its id.
QString albumWithPictures(AccountService &service, int count) {
    service.createAlbum(QStringLiteral("Trip"));
    if (!runUntil([&] { return service.callsInFlight() == 0 && service.selectedAlbum() == 1; }))
        return {};
    NullStatus status;
    CountingProgress progress;
    for (int i = 0; i < count; ++i) {
        if (!uploadNow(service, QStringLiteral("p%1.png").arg(i), status, progress).ok())
            return {};
    }
    return runUntil([&] { return service.callsInFlight() == 0; }) ? service.albums().first().id : QString();
}

// Each delete starts from the answer to the one before: when the progress names picture j, the host has
// received exactly the j - 1 deletes before it.
TEST_F(AccountServiceTest, EmptyingAnAlbumDeletesOnePictureAfterTheOther) {
    logIn();
    const QString albumId = albumWithPictures(*service, 3);
    ASSERT_FALSE(albumId.isEmpty());
    ASSERT_EQ(service->accountData().imageCount, 3);
    const auto deletesReceived = [this] {
        int deletes = 0;
        for (const QJsonValue &r : host->requests())
            deletes += r.toObject()["method"].toString() == "DELETE";
        return deletes;
    };
    QStringList steps;
    QObject::connect(service.get(), &AccountService::emptyingProgress, [&](int maximum, int position) {
        steps.append(QString("%1/%2 after %3").arg(position).arg(maximum).arg(deletesReceived()));
    });
    balloons.clear();

    service->deleteAlbumImages(albumId);
    EXPECT_TRUE(steps.isEmpty()); // the album's list has not come yet
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_EQ(steps, QStringList({"1/3 after 0", "2/3 after 1", "3/3 after 2"}));
    EXPECT_EQ(balloons, QStringList{"All images in the album have been deleted"});
    EXPECT_EQ(deletesReceived(), 3);
    const QJsonObject account = QJsonDocument::fromJson(host->send("GET", "/_control/account").body).object();
    EXPECT_TRUE(account["images"].toArray().isEmpty());
    EXPECT_TRUE(account["albums"].toArray()[0].toObject()["images"].toArray().isEmpty());
    EXPECT_EQ(service->accountData().imageCount, 0);

    // Nothing to delete, or an album that is gone: nothing is sent, nothing is told.
    for (const QString &id : {albumId, QString("gone1")}) {
        SCOPED_TRACE(id.toStdString());
        steps.clear();
        balloons.clear();
        service->deleteAlbumImages(id);
        ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
        EXPECT_TRUE(steps.isEmpty());
        EXPECT_TRUE(balloons.isEmpty());
        EXPECT_EQ(deletesReceived(), 3);
    }
}

TEST_F(AccountServiceTest, DestroyingTheServiceEndsTheEmptying) {
    logIn();
    const QString albumId = albumWithPictures(*service, 3);
    ASSERT_FALSE(albumId.isEmpty());
    ASSERT_TRUE(host->configure({{"delay_ms", 300}}));
    int position = 0;
    QObject::connect(service.get(), &AccountService::emptyingProgress, [&](int, int at) { position = at; });
    service->deleteAlbumImages(albumId);
    ASSERT_TRUE(runUntil([&] { return position == 1; })); // the first delete is under way
    service.reset();
    EXPECT_FALSE(runUntil([] { return false; }, 1500)); // its answer comes to nobody
    ASSERT_TRUE(host->configure({{"delay_ms", 0}}));
    const QJsonObject account = QJsonDocument::fromJson(host->send("GET", "/_control/account").body).object();
    EXPECT_GE(account["images"].toArray().size(), 2);
    service = std::make_unique<AccountService>(config, settings, prompter); // for the fixture's end
}

// What the service says happened, in the order it happened.
TEST_F(AccountServiceTest, SignalsSayWhatHappened) {
    QStringList events;
    QObject::connect(service.get(), &AccountService::loginChanged,
                     [&](bool in) { events.append(in ? "login" : "logout"); });
    QObject::connect(service.get(), &AccountService::imageUploaded,
                     [&](const QString &hash) { events.append("uploaded " + hash); });
    QObject::connect(service.get(), &AccountService::imageDeleted,
                     [&](const QString &hash) { events.append("deleted " + hash); });
    bool askedMeanwhile = false;
    QObject::connect(service.get(), &AccountService::imageDeletionFailed, [&](const QString &hash) {
        events.append("not deleted " + hash);
        askedMeanwhile = askedMeanwhile || !prompter.messages.isEmpty();
    });
    QObject::connect(service.get(), &AccountService::notice,
                     [&](AccountService::Notice kind, const QString &title, const QString &text) {
                         events.append(QString("notice %1 [%2] %3").arg(int(kind)).arg(title, text));
                     });
    logIn();
    EXPECT_EQ(events, QStringList({"login", "notice 0 [] Imgur login successful."}));

    events.clear();
    NullStatus status;
    CountingProgress progress;
    const UploadOutcome sent = uploadNow(*service, "a.png", status, progress);
    ASSERT_TRUE(sent.ok());
    const QString hash = sent.image.hash;
    service->deleteImage(hash);
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    service->deleteImage(hash); // gone already
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    service->logout();
    EXPECT_EQ(events, QStringList({"uploaded " + hash, "notice 0 [Shotlyn] Image deleted.", "deleted " + hash,
                                   "notice 2 [Imgur API Error 404] Image not found", "not deleted " + hash,
                                   "logout"}));

    // A refused login is switched off at once; the offer of a new one comes after.
    events.clear();
    settings.setValue(BoolSetting::LoggedIn, true);
    prompter.confirmAnswer = false;
    ASSERT_TRUE(host->configure({{"account_fail_status", 401}}));
    service->deleteImage(hash);
    ASSERT_TRUE(runUntil([this] { return service->callsInFlight() == 0; }));
    EXPECT_EQ(events, QStringList({"logout", "not deleted " + hash}));
    EXPECT_FALSE(askedMeanwhile);
    ASSERT_TRUE(runUntil([this] { return !prompter.messages.isEmpty(); }));
    EXPECT_EQ(prompter.messages, QStringList{"The Imgur login has expired. Log in again?"});
}

TEST(AccountDataTest, ParsesAnswersAndLabels) {
    AccountData account;
    parseRateLimits({"X-RateLimit-Limit: 12500", "X-RateLimit-Remaining: 125", "X-RateLimit-Reset: 0"},
                    account);
    parseRateLimits({"X-RateLimit-Remaining: abc"}, account);
    EXPECT_EQ(account.rateRemaining, 125);
    const QString reset =
        QLocale::system().toString(QDateTime::fromSecsSinceEpoch(0).time(), QLocale::ShortFormat);
    EXPECT_EQ(accountLabels(account).credits, "12 (Reset: " + reset + ")");

    parseAccountData(
        "<account><url>me</url><is_pro>true</is_pro><public_images>true</public_images></account>", account);
    EXPECT_EQ(accountLabels(account).account, "me (Pro)");
    EXPECT_TRUE(account.publicImages);

    EXPECT_EQ(parseImagesCount("<images_count><count>7</count></images_count>"), 7);
    EXPECT_FALSE(parseImagesCount("<error><message>x</message></error>"));
    const QList<AlbumInfo> albums =
        parseAlbums("<albums><item><id>a1</id><title>One</title><order>2</order></item><item><id>b2</id>"
                    "<title>Two</title></item></albums>");
    ASSERT_EQ(albums.size(), 2);
    EXPECT_EQ(albums[0].id, "a1");
    EXPECT_EQ(albums[0].order, 2);
    EXPECT_EQ(albums[1].title, "Two");
    parseAccountData("<account><url>me &amp; you</url></account>", account);
    EXPECT_EQ(account.url, "me & you");
    const QList<AlbumInfo> marked = parseAlbums(
        "<albums><item><title>Tom &amp; Jerry &lt;3&gt;</title><description>&amp;amp;</description></item>"
        "</albums>");
    ASSERT_EQ(marked.size(), 1);
    EXPECT_EQ(marked[0].title, "Tom & Jerry <3>");
    EXPECT_EQ(marked[0].description, "&amp;");
    EXPECT_TRUE(parseAlbums("<error><message>No albums found</message></error>").isEmpty());
    EXPECT_TRUE(parseImageInfo("<error><message>x</message></error>").links.direct.isEmpty());
}

} // namespace
