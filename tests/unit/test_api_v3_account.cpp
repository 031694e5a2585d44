// The account through the current API against the stand-in host: logins, refreshes, albums, uploads.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "platform/StatusLine.h"
#include "service/ApiV3Account.h"
#include "service/Destinations.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Tests ApiV3Account against an image host run inside the process and steered over HTTP. Each test
// sets the host's behaviour, drives the account through its public calls, and pumps the Qt event
// loop with runUntil until the account has no calls in flight. It then checks three things: the
// requests the host recorded, the destinations file on disk, and the signals the fixture caught.
// One host serves the whole suite, while each test gets a new temporary directory, Destinations
// and account. host->reset() empties the host's recorded requests but keeps its tokens, albums and
// images, so request counts only cover what came after the last reset.
const QString kClientId = QStringLiteral("shotlyn-standin-client");
const QString kClientSecret = QStringLiteral("shotlyn-standin-secret");
// The exact text the prompter must record when the service refuses a refresh; it is compared
// whole, so any wording change in the account breaks the test.
const QString kExpiredQuestion = QStringLiteral("The Imgur login has expired. Log in again?");

// Discards status text; uploadPicture needs a StatusLine reference even when nothing is shown.
struct NullStatus : StatusLine {
    void setStatus(const QString &) override {}
};

// total stays -1 until uploadStarted, which lets a test wait on total > 0 to know the body has
// begun. sent adds up every chunk, so a complete upload ends with sent equal to total.
struct CountingProgress : UploadProgress {
    qint64 total = -1;
    qint64 sent = 0;
    void uploadStarted(qint64 size) override { total = size; }
    void bodySent(qint64 count) override { sent += count; }
};

// Pumps the event loop in slices of at most 50 ms until the condition holds or the deadline
// passes. The condition is evaluated once more at the end, so one that turned true during the last
// slice still counts. The default wait is 15 seconds.
template <typename F> bool runUntil(F condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

QByteArray picture() {
    // A fixed 24-byte header. The explicit length is needed because the literal contains zero
    // bytes, where the one-argument QByteArray constructor would stop.
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x04\x00\x00\x00\x03", 24);
    // 24 header bytes plus 200 filler bytes give a 224-byte body.
    return png + QByteArray(200, 'x');
}

// The host records headers as [name, value] pairs. Names are matched case-insensitively and the
// first match wins. An absent header yields an empty string, which is why tests check for no
// Authorization header with isEmpty.
QString headerOf(const QJsonValue &request, const QString &name) {
    for (const QJsonValue &h : request[QLatin1String("headers")].toArray()) {
        if (h[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return h[1].toString();
    }
    return {};
}

// Every message Qt code writes while the tests run (qDebug, qWarning, logging categories).
QStringList &qtMessages() {
    // A function-local static, so the free-function message handler can reach it without the
    // fixture; SetUp clears it so each test only sees its own messages.
    static QStringList messages;
    return messages;
}

// Keeps only the text; the type and context are dropped, so warnings and debug lines are searched
// alike.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text) {
    qtMessages().append(text);
}

class ApiV3AccountTest : public ::testing::Test {
protected:
    // Started once for all tests, because starting the host is costly and its state is reset per
    // test instead.
    static void SetUpTestSuite() {
        host = std::make_unique<ImageHost>();
        qInstallMessageHandler(recordMessage);
    }
    // The handler is removed before the host is destroyed, so messages from the host's shutdown go
    // to Qt's default handler rather than the static list.
    static void TearDownTestSuite() {
        qInstallMessageHandler(nullptr);
        host.reset();
    }

    // Sets back the five knobs listed here. Knobs not listed, such as authorize_refused and
    // drop_connection, must be switched back by the test that changes them.
    void SetUp() override {
        ASSERT_TRUE(host->isRunning()) << host->error().toStdString();
        ASSERT_TRUE(host->configure({{"token_life", 3600},
                                     {"refresh_fails", false},
                                     {"account_fail_status", 0},
                                     {"fail_status", 0},
                                     {"delay_ms", 0}}));
        ASSERT_TRUE(host->reset());
        ASSERT_TRUE(dir.isValid());
        // Both API and web URLs point at the host, so authorization pages and album pages
        // (/a/<id>) are served by it too.
        config.apiUrl = config.webUrl = host->baseUrl();
        config.siteUrl = QUrl(QStringLiteral("https://shotlyn.example"));
        // A fresh temporary directory per test, passed with a trailing separator, so no test sees
        // another's saved tokens.
        destinations = std::make_unique<Destinations>(dir.path() + QLatin1Char('/'), DestinationOverrides());
        ASSERT_TRUE(destinations->load());
        // The keys are set in memory after load, so every test starts with both application keys
        // present unless it clears them itself.
        destinations->stored().imgur.clientId = kClientId;
        destinations->stored().imgur.clientSecret = kClientSecret;
        account = makeAccount(*destinations);
        // Cleared last, so messages written while building the fixture are not scanned in
        // TearDown.
        qtMessages().clear();
    }

    // Nothing this test's requests carried as a secret shows in any diagnostic output.
    void TearDown() override {
        // The client secret is always checked, even in tests where no request carried it.
        QStringList secrets{kClientSecret};
        for (const QJsonValue &request : host->requests()) {
            const QString authorization = headerOf(request, QStringLiteral("Authorization"));
            if (authorization.startsWith(QLatin1String("Bearer ")))
                secrets.append(authorization.mid(7));
            const QJsonObject form = request[QLatin1String("form")].toObject();
            if (form.contains(QLatin1String("refresh_token")))
                secrets.append(form[QLatin1String("refresh_token")].toString());
        }
        // The diagnostic log and every Qt message are joined into one text, so a secret found in
        // either fails the test.
        const QString output = log + qtMessages().join(QLatin1Char('\n'));
        for (const QString &secret : secrets)
            EXPECT_FALSE(output.contains(secret)) << secret.toStdString();
        // The account is destroyed here while host, settings and destinations still exist, since
        // it was built with references to them.
        account.reset();
    }

    // Replaces browser opening with recording into opened, and forces diagnostic mode so
    // diagnosticLine output lands in log for TearDown to scan. Notices are flattened to "title:
    // text", or to the text alone when the title is empty, so an untitled "Album created." is
    // stored as just that. loginChanged keeps the last state in shownLoggedIn.
    std::unique_ptr<ApiV3Account> makeAccount(Destinations &where) {
        auto made = std::make_unique<ApiV3Account>(config, settings, where, prompter);
        made->openBrowser = [this](const QUrl &url) { opened.append(url); };
        made->diagnosticMode = [] { return true; };
        made->diagnosticLine = [this](const QString &line) { log += line + QLatin1Char('\n'); };
        QObject::connect(made.get(), &ApiV3Account::notice,
                         [this](ApiV3Account::Notice, const QString &title, const QString &text) {
                             notices.append(title.isEmpty() ? text : title + QStringLiteral(": ") + text);
                         });
        QObject::connect(made.get(), &ApiV3Account::loginChanged, [this](bool in) { shownLoggedIn = in; });
        QObject::connect(made.get(), &ApiV3Account::loginFailed,
                         [this](const QString &reason) { loginFailures.append(reason); });
        return made;
    }

    // Fetches the authorization page from the host by path and query only (scheme and authority
    // removed), then takes the digits of the element with id "pin". If the page has no such
    // element the result is an empty string.
    QString pinShownFor(const QUrl &page) const {
        const ImageHost::Reply reply =
            host->send("GET", page.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        return QRegularExpression(QStringLiteral("id=\"pin\">(\\d+)<"))
            .match(QString::fromUtf8(reply.body))
            .captured(1);
    }

    // The account counts its open network calls; zero means every reply and follow-up call has
    // been handled.
    bool settled() const { return account->callsInFlight() == 0; }

    // Starts the PIN login, waits until the page was opened, feeds the PIN shown on it, then waits
    // for login and for the follow-up account calls to finish. A failed ASSERT here only returns
    // from this helper; the calling test carries on.
    void logIn() {
        ASSERT_TRUE(account->beginLogin());
        ASSERT_TRUE(runUntil([this] { return !opened.isEmpty(); }));
        account->continueLogin(pinShownFor(opened.last()));
        ASSERT_TRUE(runUntil([this] { return account->loggedIn() && settled(); }));
    }

    // Waits for the completion callback. On timeout it builds an outcome with UploadError::Network
    // and a fixed message, so callers compare error codes the same way in both cases.
    UploadOutcome uploadNow(const QString &path = QStringLiteral("/tmp/shot.png")) {
        std::optional<UploadOutcome> outcome;
        account->uploadPicture(path, picture(), QStringLiteral(".png"), status, progress,
                               [&outcome](const UploadOutcome &ended) { outcome = ended; });
        if (!runUntil([&outcome] { return outcome.has_value(); })) {
            UploadOutcome notEnded;
            notEnded.error = UploadError::Network;
            notEnded.message = QStringLiteral("the upload did not end");
            return notEnded;
        }
        return *outcome;
    }

    // Matches the path exactly; the query is recorded apart as raw_query, so every page of a paged
    // call lands under one path, in the order the host saw them.
    QJsonArray requestsTo(const QString &path) const {
        QJsonArray found;
        for (const QJsonValue &request : host->requests()) {
            if (request[QLatin1String("path")].toString() == path)
                found.append(request);
        }
        return found;
    }

    // Reads the host's own view of the account through its control endpoint and returns only the
    // "v3" section.
    QJsonObject hostState() const {
        return QJsonDocument::fromJson(host->send("GET", "/_control/account").body)
            .object()
            .value(QLatin1String("v3"))
            .toObject();
    }

    // Returns an empty object when the host holds no image with that id, which tests use to
    // confirm deletion or a failed upload.
    QJsonObject storedImage(const QString &id) const {
        for (const QJsonValue &image : hostState()[QLatin1String("images")].toArray()) {
            if (image[QLatin1String("id")].toString() == id)
                return image.toObject();
        }
        return {};
    }

    // Reads the saved file rather than the in-memory Destinations, so checks prove what reached
    // disk; an unreadable file yields an empty object.
    QJsonObject fileImgur() const {
        QFile file(destinations->filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("imgur")).toObject();
    }

    // Shared by every test of the suite; defined below the class.
    static std::unique_ptr<ImageHost> host;
    QTemporaryDir dir;
    ServiceConfig config;
    SettingsStore settings;
    RecordingPrompter prompter;
    std::unique_ptr<Destinations> destinations;
    std::unique_ptr<ApiV3Account> account;
    NullStatus status;
    CountingProgress progress;
    QList<QUrl> opened;
    QString log;
    QStringList notices;
    QStringList loginFailures;
    // Last value sent by loginChanged, so tests can check what the user would be shown, apart from
    // loggedIn().
    bool shownLoggedIn = false;
};

std::unique_ptr<ImageHost> ApiV3AccountTest::host;

TEST_F(ApiV3AccountTest, PinLoginSavesTheTokensAndBringsTheAccount) {
    int started = 0;
    // Counts loginStarted, which must fire once the page has been opened.
    QObject::connect(account.get(), &ApiV3Account::loginStarted, [&] { ++started; });
    ASSERT_TRUE(account->beginLogin());
    ASSERT_TRUE(runUntil([&] { return started == 1; }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/oauth2/authorize"));
    // The query must hold exactly these two parameters in this order, compared as one string.
    EXPECT_EQ(opened.first().query(), QStringLiteral("client_id=shotlyn-standin-client&response_type=pin"));
    // Asking for the "token" response type changes only response_type.
    EXPECT_EQ(account->authorizationUrl(QStringLiteral("token")).query(),
              QStringLiteral("client_id=shotlyn-standin-client&response_type=token"));
    const QString pin = pinShownFor(opened.first());
    ASSERT_FALSE(pin.isEmpty());

    // A wrong PIN is the service's to refuse; one with a line break inside is no PIN and is not sent.
    account->continueLogin(pin + QStringLiteral("9"));
    ASSERT_TRUE(runUntil([this] { return !loginFailures.isEmpty(); }));
    // The refusal text comes from the service and is passed on unchanged.
    EXPECT_EQ(loginFailures, QStringList{QStringLiteral("Invalid Pin")});
    // The PIN split by a line break after four characters is refused at once: the failure count
    // rises without pumping events, and no second token request is made.
    account->continueLogin(pin.left(4) + QStringLiteral("\n") + pin.mid(4));
    EXPECT_EQ(loginFailures.size(), 2);
    EXPECT_EQ(requestsTo(QStringLiteral("/oauth2/token")).size(), 1);
    EXPECT_FALSE(account->loggedIn());

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Surrounding spaces and the CRLF are trimmed; the form check below shows the bare PIN was
    // sent.
    account->continueLogin(QStringLiteral(" ") + pin + QStringLiteral("\r\n")); // as pasted from the page
    ASSERT_TRUE(runUntil([this] { return account->loggedIn() && settled(); }));
    EXPECT_TRUE(shownLoggedIn);
    EXPECT_TRUE(notices.contains(QStringLiteral("Imgur login successful.")));

    const QJsonArray tokenRequests = requestsTo(QStringLiteral("/oauth2/token"));
    // Two exchanges reached the service: the wrong PIN and the good one.
    ASSERT_EQ(tokenRequests.size(), 2);
    EXPECT_EQ(tokenRequests[1][QLatin1String("form")].toObject(),
              (QJsonObject{{"client_id", kClientId},
                           {"client_secret", kClientSecret},
                           {"grant_type", "pin"},
                           {"pin", pin}}));
    // The PIN exchange carries its credentials in the form and no Authorization header.
    EXPECT_TRUE(headerOf(tokenRequests[1], QStringLiteral("Authorization")).isEmpty());

    const QJsonObject imgur = fileImgur();
    EXPECT_EQ(imgur[QLatin1String("account")].toString(), QStringLiteral("shotlyntester"));
    EXPECT_FALSE(imgur[QLatin1String("accessToken")].toString().isEmpty());
    EXPECT_FALSE(imgur[QLatin1String("refreshToken")].toString().isEmpty());
    const qint64 expiresAt = imgur[QLatin1String("expiresAt")].toInteger();
    // With token_life 3600 from SetUp, expiresAt must lie between the start time plus 3600 and now
    // plus 3600; a start at 1000 s allows 4600 up to the current time plus 3600.
    EXPECT_GE(expiresAt, before + 3600);
    EXPECT_LE(expiresAt, QDateTime::currentSecsSinceEpoch() + 3600);
    EXPECT_EQ(account->labels().account, QStringLiteral("shotlyntester (free)"));
    const QString bearer = QStringLiteral("Bearer ") + imgur[QLatin1String("accessToken")].toString();
    // Each of the three account calls made after login ran once and carried the new bearer token.
    for (const QString &path : {QStringLiteral("/3/account/me"), QStringLiteral("/3/account/me/images/count"),
                                QStringLiteral("/3/account/me/albums")}) {
        const QJsonArray calls = requestsTo(path);
        ASSERT_EQ(calls.size(), 1) << path.toStdString();
        EXPECT_EQ(headerOf(calls[0], QStringLiteral("Authorization")), bearer);
    }
    // The credits label comes from the rate headers of the answers.
    EXPECT_TRUE(account->labels().credits.contains(QLatin1String("(Reset: ")))
        << account->labels().credits.toStdString();
}

TEST_F(ApiV3AccountTest, LoginByThePastedTokenAddress) {
    // The page is fetched directly, without beginLogin, so the test gets the address the service
    // would redirect to.
    const ImageHost::Reply page =
        host->send("GET", account->authorizationUrl(QStringLiteral("token"))
                              .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    const QString address = QRegularExpression(QStringLiteral("id=\"token-address\" href=\"([^\"]+)\""))
                                .match(QString::fromUtf8(page.body))
                                .captured(1);
    ASSERT_FALSE(address.isEmpty()) << page.body.toStdString();

    // An error fragment is refused at once: one failure is recorded synchronously and no login
    // follows.
    account->continueLogin(QStringLiteral("http://localhost/shotlyn-callback#error=access_denied"));
    EXPECT_EQ(loginFailures.size(), 1);
    EXPECT_FALSE(account->loggedIn());

    account->continueLogin(address + QStringLiteral("\n"));
    // Checked without waiting, because the tokens sit in the address fragment and no exchange is
    // needed.
    ASSERT_TRUE(account->loggedIn());
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    EXPECT_TRUE(requestsTo(QStringLiteral("/oauth2/token")).isEmpty()); // the tokens came with the address
    EXPECT_EQ(requestsTo(QStringLiteral("/3/account/me")).size(), 1);
    EXPECT_EQ(account->accountData().url, QStringLiteral("shotlyntester"));
    const QJsonObject imgur = fileImgur();
    EXPECT_EQ(imgur[QLatin1String("accessToken")].toString(),
              QUrlQuery(QUrl(address).fragment()).queryItemValue(QStringLiteral("access_token")));
    EXPECT_FALSE(imgur[QLatin1String("refreshToken")].toString().isEmpty());
    EXPECT_GT(imgur[QLatin1String("expiresAt")].toInteger(), QDateTime::currentSecsSinceEpoch());
}

TEST_F(ApiV3AccountTest, WithoutTheApplicationsKeysTheLoginDoesNotStart) {
    // Each case lists the keys it leaves missing and the phrases the single notice must contain. A
    // secret of one space counts as missing, like an empty one.
    const struct {
        QString clientId;
        QString clientSecret;
        QStringList named;
    } cases[] = {
        {QString(), kClientSecret, {QStringLiteral("the Client ID "), QStringLiteral("SHOTLYN_CLIENT_ID)")}},
        {kClientId,
         QStringLiteral(" "),
         {QStringLiteral("the Client secret "), QStringLiteral("SHOTLYN_CLIENT_SECRET)")}},
        {QString(),
         QString(),
         {QStringLiteral("the Client ID and the Client secret"),
          QStringLiteral("SHOTLYN_CLIENT_ID and SHOTLYN_CLIENT_SECRET")}},
    };
    for (const auto &c : cases) {
        destinations->stored().imgur.clientId = c.clientId;
        destinations->stored().imgur.clientSecret = c.clientSecret;
        notices.clear();
        // beginLogin refuses synchronously and raises exactly one notice per case.
        EXPECT_FALSE(account->beginLogin());
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QLatin1String("Settings, \"Upload destination\"")))
            << notices[0].toStdString();
        for (const QString &name : c.named)
            EXPECT_TRUE(notices[0].contains(name)) << notices[0].toStdString();
    }
    EXPECT_TRUE(opened.isEmpty());
    // Nothing was opened and the host got no request, so the key check runs before any network
    // use.
    EXPECT_TRUE(host->requests().isEmpty());
}

// A service that refuses logins (its authorisation page answers "Error 1024") or does not know the Client ID
// is told as such; no page is opened and no window waits for a PIN.
TEST_F(ApiV3AccountTest, ARefusedAuthorisationPageIsTheServicesRefusal) {
    int started = 0;
    QObject::connect(account.get(), &ApiV3Account::loginStarted, [&] { ++started; });
    // With this knob the host's authorization page answers with its refusal text, and the account
    // reports that instead of opening the page.
    ASSERT_TRUE(host->configure({{"authorize_refused", true}}));
    ASSERT_TRUE(account->beginLogin());
    ASSERT_TRUE(runUntil([this] { return !notices.isEmpty() && settled(); }));
    EXPECT_TRUE(notices.last().contains(QLatin1String("not taking logins")) &&
                notices.last().contains(QLatin1String("Error 1024")) &&
                notices.last().contains(QLatin1String("not a fault of Shotlyn")))
        << notices.last().toStdString();

    // SetUp does not reset this knob, so the test sets it back itself.
    ASSERT_TRUE(host->configure({{"authorize_refused", false}}));
    // A Client ID the host does not know gives a different notice, and again no page opens.
    destinations->stored().imgur.clientId = QStringLiteral("unknown-client");
    notices.clear();
    ASSERT_TRUE(account->beginLogin());
    ASSERT_TRUE(runUntil([this] { return !notices.isEmpty() && settled(); }));
    EXPECT_TRUE(notices.last().contains(QLatin1String("does not know this application's Client ID")))
        << notices.last().toStdString();
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ApiV3AccountTest, AlbumsOfEveryPage) {
    logIn();
    const QByteArray bearer = "Authorization: Bearer " + destinations->stored().imgur.accessToken.toUtf8();
    // Fifty-one albums are made straight through the host's API, bypassing the account, one more
    // than a page of 50 as the page count below assumes.
    for (int i = 0; i < 51; ++i) {
        ASSERT_EQ(host->send("POST", "/3/album", "title=Page%20" + QByteArray::number(i),
                             {bearer, "Content-Type: application/x-www-form-urlencoded"})
                      .status,
                  200);
    }
    QStringList owned;
    // Only albums owned by the test user count, in the order the host keeps them.
    for (const QJsonValue &album : hostState()[QLatin1String("albums")].toArray()) {
        if (album[QLatin1String("owner")].toString() == QLatin1String("shotlyntester"))
            owned.append(album[QLatin1String("id")].toString());
    }
    ASSERT_GE(owned.size(), 51);
    // Clears the recorded requests so only the account's page requests are counted below.
    ASSERT_TRUE(host->reset());
    account->requestAlbums();
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    QStringList listed;
    for (const AlbumInfo &album : account->albums())
        listed.append(album.id);
    EXPECT_EQ(listed, owned); // every page, in the service's order
    EXPECT_EQ(account->labels().albums, QString::number(owned.size()));
    const QJsonArray pages = requestsTo(QStringLiteral("/3/account/me/albums"));
    // Fifty-one albums give (51 + 49) / 50 = 2 filled pages plus one empty page that ends the
    // listing, so 3 requests, and the last asks for page=2.
    EXPECT_EQ(pages.size(), (owned.size() + 49) / 50 + 1); // the last one is empty
    EXPECT_EQ(pages.last()[QLatin1String("raw_query")].toString(),
              QStringLiteral("page=%1").arg(pages.size() - 1));
}

TEST_F(ApiV3AccountTest, NewAlbumIsChosenAndTheUploadGoesIntoIt) {
    logIn();
    // Privacy setting 2 must arrive at the service as "secret", as the form check below shows.
    settings.setValue(IntSetting::AlbumPrivacy, 2);
    // The ampersand, apostrophe and angle brackets test how the title is escaped in the settings
    // and restored.
    const QString title = QStringLiteral("Tom & Jerry's <Trip>");
    account->createAlbum(title);
    // selectedAlbum is a 1-based index into albums(); 0 means no album is chosen.
    ASSERT_TRUE(runUntil([this] { return settled() && account->selectedAlbum() > 0; }));
    EXPECT_TRUE(notices.contains(QStringLiteral("Album created.")));
    EXPECT_EQ(account->selectedAlbumTitle(), title);
    const QJsonArray created = requestsTo(QStringLiteral("/3/album"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0][QLatin1String("form")].toObject(),
              (QJsonObject{{"title", title}, {"privacy", "secret"}}));
    const QString albumId = account->albums().at(account->selectedAlbum() - 1).id;
    account->openSelectedAlbum();
    // The album page lives on the web URL under /a/<id>.
    EXPECT_EQ(opened.last(), QUrl(host->baseUrl().toString() + QStringLiteral("/a/") + albumId));

    // The choice is kept in the settings as the earlier account keeps it.
    account->storeToSettings();
    EXPECT_EQ(settings.value(StringSetting::LastAlbumId), albumId);
    // The title is stored escaped for &, < and >, while the apostrophe stays as it is.
    EXPECT_EQ(settings.value(StringSetting::LastAlbum), QStringLiteral("Tom &amp; Jerry's &lt;Trip&gt;"));
    // A second account reading the same settings must unescape the title again; it is dropped
    // before the uploads so only one account is connected.
    auto nextStart = makeAccount(*destinations);
    nextStart->restoreFromSettings();
    EXPECT_EQ(nextStart->selectedAlbumTitle(), title);
    nextStart.reset();

    QStringList uploaded;
    QObject::connect(account.get(), &ApiV3Account::imageUploaded,
                     [&](const QString &hash) { uploaded.append(hash); });
    const UploadOutcome sent = uploadNow();
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    EXPECT_TRUE(sent.image.inAccount);
    EXPECT_EQ(uploaded, QStringList{sent.image.hash});
    // The whole body was reported as sent.
    EXPECT_EQ(progress.sent, progress.total);
    const QJsonArray posts = requestsTo(QStringLiteral("/3/image"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0][QLatin1String("form")][QLatin1String("album")].toString(), albumId);
    EXPECT_EQ(storedImage(sent.image.hash)[QLatin1String("album")].toString(), albumId);
    EXPECT_EQ(storedImage(sent.image.hash)[QLatin1String("owner")].toString(),
              QStringLiteral("shotlyntester"));
    // The album's page on the host lists the uploaded image's hash.
    EXPECT_TRUE(host->send("GET", "/a/" + albumId.toUtf8()).body.contains(sent.image.hash.toUtf8()));

    // Emptying the album deletes its pictures one after the other, and says so.
    const UploadOutcome second = uploadNow(QStringLiteral("/tmp/second.png"));
    ASSERT_TRUE(second.ok()) << second.message.toStdString();
    QList<int> steps;
    QObject::connect(account.get(), &Account::emptyingProgress,
                     [&](int maximum, int position) { steps << maximum << position; });
    account->deleteAlbumImages(albumId);
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    // Pairs of (maximum, position): with two images the progress goes (2, 1) then (2, 2).
    EXPECT_EQ(steps, (QList<int>{2, 1, 2, 2}));
    EXPECT_TRUE(notices.contains(QStringLiteral("All images in the album have been deleted")));
    EXPECT_TRUE(storedImage(sent.image.hash).isEmpty());
    EXPECT_TRUE(storedImage(second.image.hash).isEmpty());

    account->deleteAlbum(albumId);
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    EXPECT_TRUE(notices.contains(QStringLiteral("Shotlyn: Album deleted.")));
    // Deleting the selected album sets the selection back to none.
    EXPECT_EQ(account->selectedAlbum(), 0);
    for (const AlbumInfo &album : account->albums())
        EXPECT_NE(album.id, albumId);
}

TEST_F(ApiV3AccountTest, AlbumDeletedElsewhereStillTakesThePicture) {
    logIn();
    // A saved album id the host does not know, as if the album was removed elsewhere.
    settings.setValue(StringSetting::LastAlbum, QStringLiteral("Gone"));
    settings.setValue(StringSetting::LastAlbumId, QStringLiteral("gone1"));
    account->restoreFromSettings();
    QStringList unfiled;
    QObject::connect(
        account.get(), &ApiV3Account::filingFailed,
        [&](const QString &hash, const QString &reason) { unfiled.append(hash + ": " + reason); });
    const UploadOutcome sent = uploadNow();
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    // The upload still succeeds; only the filing fails, with the host's own message attached to
    // the hash.
    EXPECT_EQ(unfiled,
              QStringList{sent.image.hash + QStringLiteral(": Unable to find an album with the id, gone1")});
    // The host keeps the image with no album, and the login survives.
    EXPECT_TRUE(storedImage(sent.image.hash)[QLatin1String("album")].isNull());
    EXPECT_TRUE(account->loggedIn());
}

TEST_F(ApiV3AccountTest, DeleteByIdSaysWhatHappened) {
    logIn();
    const UploadOutcome sent = uploadNow();
    ASSERT_TRUE(sent.ok()) << sent.message.toStdString();
    const qint32 images = account->accountData().imageCount;
    QStringList events;
    QObject::connect(account.get(), &ApiV3Account::imageDeleted,
                     [&](const QString &id) { events.append(QStringLiteral("deleted ") + id); });
    QObject::connect(account.get(), &ApiV3Account::imageDeletionFailed,
                     [&](const QString &id) { events.append(QStringLiteral("not deleted ") + id); });
    notices.clear();
    account->deleteImage(sent.image.hash);
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    EXPECT_TRUE(storedImage(sent.image.hash).isEmpty());
    // The account lowers its own image count by one on a successful delete.
    EXPECT_EQ(account->accountData().imageCount, images - 1);
    // The second delete of the same id gets a 404 from the service.
    account->deleteImage(sent.image.hash); // gone already
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("deleted ") + sent.image.hash,
                                   QStringLiteral("not deleted ") + sent.image.hash}));
    // Success gives a titled notice; the failure gives "Imgur API Error <status>: <message>" with
    // the service's message.
    EXPECT_EQ(notices,
              (QStringList{QStringLiteral("Shotlyn: Image deleted."),
                           QStringLiteral("Imgur API Error 404: Unable to find an image with the id, ") +
                               sent.image.hash}));
    EXPECT_EQ(requestsTo(QStringLiteral("/3/image/") + sent.image.hash).size(), 2);
}

TEST_F(ApiV3AccountTest, CancelledUploadEndsAsCancelled) {
    logIn();
    // Every host answer is delayed by 2 s; SetUp sets delay_ms back to 0 for the next test.
    ASSERT_TRUE(host->configure({{"delay_ms", 2000}}));
    std::optional<UploadOutcome> outcome;
    account->uploadPicture(QStringLiteral("/tmp/a.png"), picture(), QStringLiteral(".png"), status, progress,
                           [&outcome](const UploadOutcome &ended) { outcome = ended; });
    // Waiting for total > 0 ensures the abort hits an upload that has begun sending.
    ASSERT_TRUE(runUntil([this] { return progress.total > 0; }));
    account->abortUpload();
    // The outcome must come within 1.5 s, less than the host's 2 s delay, so the cancellation does
    // not wait for an answer.
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }, 1500));
    EXPECT_EQ(outcome->error, UploadError::Cancelled);
    EXPECT_TRUE(account->loggedIn());
}

// A token about to end is refreshed before the call; calls that start together share one refresh.
TEST_F(ApiV3AccountTest, TokenEndingSoonIsRefreshedFirst) {
    // A 30-second token life counts as ending soon, so the next call refreshes first.
    ASSERT_TRUE(host->configure({{"token_life", 30}}));
    logIn();
    const QString loginToken = destinations->stored().imgur.accessToken;
    ASSERT_TRUE(host->reset());
    // Two calls started back to back must share one refresh.
    account->requestImagesCount();
    account->requestImagesCount();
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    const QJsonArray requests = host->requests();
    // One refresh plus the two count calls, in that order.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0][QLatin1String("path")].toString(), QStringLiteral("/oauth2/token"));
    const QJsonObject refresh = requests[0][QLatin1String("form")].toObject();
    EXPECT_EQ(refresh[QLatin1String("grant_type")].toString(), QStringLiteral("refresh_token"));
    EXPECT_EQ(refresh[QLatin1String("client_secret")].toString(), kClientSecret);
    // The refresh token sent is the one now saved on disk.
    EXPECT_EQ(refresh[QLatin1String("refresh_token")].toString(),
              fileImgur()[QLatin1String("refreshToken")].toString());
    const QString fresh = fileImgur()[QLatin1String("accessToken")].toString();
    EXPECT_NE(fresh, loginToken);
    // Both count calls waited for the refresh and carried the fresh token.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(headerOf(requests[i], QStringLiteral("Authorization")), QStringLiteral("Bearer ") + fresh);
    EXPECT_FALSE(notices.join(QLatin1Char('|')).contains(QLatin1String("Error")))
        << notices.join(QLatin1Char('|')).toStdString();
}

// A refresh that gets no answer is no refusal: the call fails, the login stays.
TEST_F(ApiV3AccountTest, RefreshWithoutAnAnswerKeepsTheLogin) {
    ASSERT_TRUE(host->configure({{"token_life", 30}}));
    logIn();
    // With this knob the host drops connections without answering, so the refresh gets no reply.
    ASSERT_TRUE(host->configure({{"drop_connection", true}}));
    notices.clear();
    account->requestImagesCount();
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    const UploadOutcome outcome = uploadNow();
    // SetUp does not reset this knob, so it is switched off before the checks.
    ASSERT_TRUE(host->configure({{"drop_connection", false}}));
    EXPECT_EQ(outcome.error, UploadError::Network);
    // The count call and the upload together produced one notice.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QLatin1String("Imgur API Error: "))) << notices[0].toStdString();
    EXPECT_TRUE(account->loggedIn());
    EXPECT_TRUE(shownLoggedIn);
    // The refresh token stays on disk, so a later refresh can still be tried.
    EXPECT_FALSE(fileImgur()[QLatin1String("refreshToken")].toString().isEmpty());
    EXPECT_TRUE(prompter.messages.isEmpty());
    // The upload was never sent, because no working token could be obtained.
    EXPECT_TRUE(requestsTo(QStringLiteral("/3/image")).isEmpty());
}

// A token the service no longer takes is refreshed once, and the call and the upload go again with the new
// one.
TEST_F(ApiV3AccountTest, RefusedTokenIsRefreshedAndTheCallRepeated) {
    logIn();
    // The control call makes the host refuse the current access tokens, so both the count call and
    // the upload are refused once.
    ASSERT_EQ(host->send("POST", "/_control/expire_tokens").status, 200);
    ASSERT_TRUE(host->reset());
    const qint32 images = account->accountData().imageCount;
    std::optional<UploadOutcome> outcome;
    account->requestImagesCount();
    account->uploadPicture(QStringLiteral("/tmp/a.png"), picture(), QStringLiteral(".png"), status, progress,
                           [&outcome](const UploadOutcome &ended) { outcome = ended; });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value() && settled(); }));
    ASSERT_TRUE(outcome->ok()) << outcome->message.toStdString();
    // One refresh served both refused calls.
    EXPECT_EQ(requestsTo(QStringLiteral("/oauth2/token")).size(), 1);
    const QJsonArray posts = requestsTo(QStringLiteral("/3/image"));
    // The upload was posted twice: first with the refused token, then with the fresh one.
    ASSERT_EQ(posts.size(), 2);
    const QString fresh = QStringLiteral("Bearer ") + fileImgur()[QLatin1String("accessToken")].toString();
    EXPECT_NE(headerOf(posts[0], QStringLiteral("Authorization")), fresh);
    EXPECT_EQ(headerOf(posts[1], QStringLiteral("Authorization")), fresh);
    EXPECT_EQ(requestsTo(QStringLiteral("/3/account/me/images/count")).size(), 2);
    EXPECT_TRUE(account->loggedIn());
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_FALSE(notices.join(QLatin1Char('|')).contains(QLatin1String("Error")))
        << notices.join(QLatin1Char('|')).toStdString();
    // At least the earlier count, since the repeated upload may already be counted.
    EXPECT_GE(account->accountData().imageCount, images);
}

// Only a refresh the service refuses ends the login; the picture stays for the next login and never goes up
// anonymously.
TEST_F(ApiV3AccountTest, RefusedRefreshEndsTheLoginAndSendsNothingAnonymously) {
    logIn();
    // The host now refuses refresh requests, which is the case that ends a login.
    ASSERT_TRUE(host->configure({{"refresh_fails", true}}));
    ASSERT_EQ(host->send("POST", "/_control/expire_tokens").status, 200);
    ASSERT_TRUE(host->reset());
    const qsizetype storedBefore = hostState()[QLatin1String("images")].toArray().size();
    // The prompter answers yes, so after the refusal the authorization page should open once more.
    prompter.confirmAnswer = true; // yes: the authorisation page opens again
    opened.clear();

    const UploadOutcome outcome = uploadNow();
    EXPECT_EQ(outcome.error, UploadError::LoginNeeded);
    EXPECT_TRUE(outcome.image.links.direct.isEmpty());
    EXPECT_FALSE(account->loggedIn());
    EXPECT_FALSE(shownLoggedIn);
    EXPECT_TRUE(account->albums().isEmpty());
    const QJsonObject imgur = fileImgur();
    // The tokens are wiped from the file while the application's Client ID stays.
    EXPECT_TRUE(imgur[QLatin1String("accessToken")].toString().isEmpty());
    EXPECT_TRUE(imgur[QLatin1String("refreshToken")].toString().isEmpty());
    EXPECT_EQ(imgur[QLatin1String("clientId")].toString(), kClientId);
    // The question is asked after the upload ended, so the test waits for it.
    ASSERT_TRUE(runUntil([this] { return !prompter.messages.isEmpty(); }));
    EXPECT_EQ(prompter.messages, QStringList{kExpiredQuestion});
    // The page opens only after the host's authorization page answered, as in the refused-page
    // test, hence the wait.
    ASSERT_TRUE(runUntil([this] { return !opened.isEmpty() && settled(); })); // once the page answered
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/oauth2/authorize"));

    // Once with the old token, then nothing: no second try, no Client-ID upload.
    EXPECT_EQ(uploadNow().error, UploadError::LoginNeeded);
    const QJsonArray posts = requestsTo(QStringLiteral("/3/image"));
    // The single post is the first upload's attempt with the old bearer; there was no post without
    // a bearer token.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(headerOf(posts[0], QStringLiteral("Authorization")).startsWith(QLatin1String("Bearer ")));
    // The host stored no new image.
    EXPECT_EQ(hostState()[QLatin1String("images")].toArray().size(), storedBefore);
    EXPECT_EQ(prompter.messages.size(), 1);
}

TEST_F(ApiV3AccountTest, StoredLoginIsRestoredAndRefreshedWhenItHasEnded) {
    logIn();
    // The saved expiry lies 10 seconds in the past, so restoring the login must refresh first.
    destinations->stored().imgur.expiresAt = QDateTime::currentSecsSinceEpoch() - 10;
    ASSERT_TRUE(destinations->save());
    ASSERT_TRUE(host->reset());

    // A new Destinations loaded from the file, so the restore reads what was saved on disk.
    Destinations nextStart(dir.path() + QLatin1Char('/'), DestinationOverrides());
    ASSERT_TRUE(nextStart.load());
    account = makeAccount(nextStart);
    shownLoggedIn = false;
    account->restoreLogin();
    // loginChanged fires synchronously inside restoreLogin.
    EXPECT_TRUE(shownLoggedIn); // at once, before the service answers
    ASSERT_TRUE(runUntil([this] { return settled(); }));
    const QJsonArray requests = host->requests();
    // The refresh comes first, then the account call with the new token.
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0][QLatin1String("path")].toString(), QStringLiteral("/oauth2/token"));
    EXPECT_EQ(requests[1][QLatin1String("path")].toString(), QStringLiteral("/3/account/me"));
    EXPECT_EQ(account->accountData().url, QStringLiteral("shotlyntester"));
    // The refreshed expiry follows token_life 3600 from SetUp, well past a minute from now.
    EXPECT_GT(nextStart.stored().imgur.expiresAt, QDateTime::currentSecsSinceEpoch() + 60);
    // The account holds a reference to the local nextStart, so it must be destroyed before the
    // test body returns.
    account.reset();
}

TEST_F(ApiV3AccountTest, LogoutClearsTheTokensFromTheFile) {
    logIn();
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(destinations->filePath()).constData(), &before), 0);
    // The file holds tokens and must be readable and writable by its owner only.
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    // An album is created so the test can show that logout empties the album list.
    account->createAlbum(QStringLiteral("Kept"));
    ASSERT_TRUE(runUntil([this] { return settled() && !account->albums().isEmpty(); }));

    account->logout();
    EXPECT_FALSE(account->loggedIn());
    EXPECT_FALSE(shownLoggedIn);
    EXPECT_TRUE(account->albums().isEmpty());
    const QJsonObject imgur = fileImgur();
    EXPECT_TRUE(imgur[QLatin1String("accessToken")].toString().isEmpty());
    EXPECT_TRUE(imgur[QLatin1String("refreshToken")].toString().isEmpty());
    // The expiry is reset to 0 along with the tokens.
    EXPECT_EQ(imgur[QLatin1String("expiresAt")].toInteger(), 0);
    EXPECT_EQ(imgur[QLatin1String("clientSecret")].toString(), kClientSecret); // the application's keys stay
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(destinations->filePath()).constData(), &after), 0);
    // Rewriting the file on logout keeps the owner-only mode.
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    // Without a login, an upload is not sent at all.
    ASSERT_TRUE(host->reset());
    EXPECT_EQ(uploadNow().error, UploadError::LoginNeeded);
    EXPECT_TRUE(host->requests().isEmpty());
}

} // namespace
