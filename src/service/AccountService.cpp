/*
 * Carries out the account side of the image service on top of OAuthClient. Each call gets a fresh
 * signed client from newClient, which sets the consumer keys and endpoints and, while logged in,
 * the stored token pair. startCall ties that client's finished signal to a continuation that
 * handles the answer, then releases the client and lowers the in-flight count. Answers pass
 * through succeeded, which takes the rate limits on 200; on a 401 while logged in it switches the
 * login off, and any other failure is reported. The album choice is 1-based, with 0 for no album,
 * and m_pendingSelection carries a chosen title across a reload of the list.
 */
#include "service/AccountService.h"

#include "platform/Prompter.h"
#include "platform/StatusLine.h"
#include "service/HttpClient.h"
#include "service/MultipartBody.h"
#include "service/OAuthClient.h"
#include "service/TextHelpers.h"
#include "settings/SettingsStore.h"
#include "xml/LineXmlDocument.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// Chooser text for choice 0; storeToSettings also keeps it as the title when no album is chosen.
const QString kNoAlbum = QStringLiteral("-No Album-");
// Fixed multipart separator for the account upload body, handed unchanged to MultipartBody.
const QByteArray kBoundary = "--------------------147712359214935";

// kAuth is the login flag alone: logout clears it while token and secret stay stored.
constexpr BoolSetting kAuth = BoolSetting::LoggedIn;
constexpr StringSetting kToken = StringSetting::AccessToken;
constexpr StringSetting kTokenSecret = StringSetting::AccessTokenSecret;

// Removes every trailing slash, so a site text ending in "//" loses both; used as the referer and,
// with one '/' added back, as the upload's refer field.
QString siteWithoutSlash(const QUrl &site) {
    QString text = site.toString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The service's own explanation in an error answer, if it gave one.
QString serviceMessage(const QString &answer) {
    // Reads the message item under error in CutNodes form; an empty result makes callers fall back
    // to other text.
    return readXmlItem(answer, QStringLiteral("message"), QStringLiteral("error"), XmlReshape::CutNodes);
}

// Why a call failed, in the user's words: the transport's text, the service's own message or the status.
QString failureReason(const OAuthClient &client) {
    // A transport failure comes first, since there is then no answer worth reading.
    if (client.transportFailure() != HttpResponse::Failure::None)
        return client.transportError();
    const QString message = serviceMessage(client.answerText());
    if (!message.isEmpty())
        return message;
    // Last resort, e.g. a 500 without an error message gives "The service answered with HTTP
    // status 500".
    return QStringLiteral("The service answered with HTTP status %1").arg(client.lastStatus());
}

// A plain substring test on the answer text.
bool isMaintenanceNotice(const QString &answer) {
    return answer.contains(QLatin1String("Scheduled maintenance"));
}

} // namespace

// Settings and prompter are held by reference and must outlive the service; the config is held as
// a member copy.
AccountService::AccountService(const ServiceConfig &config, SettingsStore &settings, Prompter &prompter,
                               QObject *parent)
    : Account(parent), m_config(config), m_settings(settings), m_prompter(prompter) {}

AccountService::~AccountService() = default;

bool AccountService::loggedIn() const {
    // Only the stored flag; restoreLogin is what checks that both token parts are present.
    return m_settings.value(kAuth);
}

QString AccountService::selectedAlbumTitle() const {
    // A choice i > 0 maps to m_albums[i - 1]; selectAlbum keeps i within 0..size.
    return m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).title : kNoAlbum;
}

void AccountService::selectAlbum(int index) {
    // Any index out of range falls back to 0; with 3 albums, 3 picks the last and 4 or -1 pick
    // none.
    m_selectedAlbum = index >= 0 && index <= m_albums.size() ? index : 0;
}

void AccountService::restoreFromSettings() {
    // The account url field serves as the account name, from which openAccountPage builds the
    // subdomain.
    m_account.url = m_settings.value(StringSetting::LastAccountName);
    // Whatever keptAlbumChoice returns becomes the list, and its first entry is chosen when there
    // is one, so the kept album shows as chosen until the real list arrives.
    m_albums = keptAlbumChoice(m_settings);
    m_selectedAlbum = m_albums.isEmpty() ? 0 : 1;
    emit albumsChanged();
}

void AccountService::storeToSettings() {
    // Stores the chosen album's title and id, or "-No Album-" with an empty id, together with the
    // account name.
    keepAlbumChoice(m_settings, selectedAlbumTitle(),
                    m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).id : QString(), m_account.url);
}

QUrl AccountService::apiUrl(const QString &path) const {
    // Joins the configured API path, trailing slashes removed, with path; e.g. base "/api/" and
    // "/2/account" give "/api/2/account". Scheme, host and query stay as configured.
    QUrl url = m_config.apiUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

OAuthClient *AccountService::newClient() {
    // The client is parented to the service, so clients still pending when the service is
    // destroyed go with it.
    auto *client = new OAuthClient(m_config.consumerKey, m_config.consumerSecret, this);
    // Both diagnostic functions are optional; logging is attached only when both are set and
    // diagnostic mode is on.
    if (diagnosticMode && diagnosticMode() && diagnosticLine)
        client->setDiagnosticLog(diagnosticLine);
    client->setReferer(siteWithoutSlash(m_config.siteUrl).toUtf8());
    client->setUserAgent(m_config.siteUrl.host().toUtf8());
    client->setEndpoints(
        apiUrl(QStringLiteral("/oauth/request_token")), apiUrl(QStringLiteral("/oauth/access_token")),
        apiUrl(QStringLiteral("/oauth/authorize")), QStringLiteral("oauth_callback_accepted=1"));
    // The stored tokens are attached only while the flag is set, so after logout calls go out
    // unsigned by the user.
    if (loggedIn())
        client->setStoredLogin(m_settings.value(kToken), m_settings.value(kTokenSecret));
    // Taken at creation, so a later change of openBrowser reaches only clients made afterwards.
    client->openBrowser = openBrowser;
    return client;
}

void AccountService::release(OAuthClient *client) {
    // Disconnecting first keeps any later signal of this client from reaching the service's
    // handlers before deletion.
    client->disconnect(this);
    // Deferred, because release runs inside the client's own finished signal.
    client->deleteLater();
}

void AccountService::startCall(const QByteArray &method, const QString &path, const QByteArray &data,
                               Continuation then, bool utf8Answer) {
    OAuthClient *client = newClient();
    client->setUtf8Answers(utf8Answer);
    // Counted before the request starts, so callsFinished cannot fire in between.
    ++m_callsInFlight;
    connect(client, &OAuthClient::finished, this, [this, client, then = std::move(then)] {
        // then may start further calls, which are counted before callEnded lowers this one; e.g.
        // the account answer starting two more calls takes the count from 1 to 3, then back to 2.
        then(*client);
        release(client);
        callEnded();
    });
    client->call(method, apiUrl(path), data);
}

// Counted after the answer's own follow-up calls have started, so that the count only reaches 0 at the end.
void AccountService::callEnded() {
    if (--m_callsInFlight == 0)
        emit callsFinished();
}

bool AccountService::succeeded(const OAuthClient &client, const FailureNote &failed) {
    const int status = client.lastStatus();
    // Only exactly 200 counts as success; any other status takes the failure path below.
    if (status == 200) {
        parseRateLimits(client.answerHeaders(), m_account);
        return true;
    }
    // Only a login the service refuses means logging in again; any other failure (a refused call, a server
    // error, an album deleted elsewhere) is shown and leaves the login, and Logout, as they are.
    if (status == 401 && loggedIn()) {
        offerLoginAgain();
        return false;
    }
    const QString reason = failureReason(client);
    // failed is optional and hears the reason before the notice goes out.
    if (failed)
        failed(reason);
    // The detail is the failure reason, except on 401, which gets a fixed re-login hint.
    emit notice(Notice::Error, QStringLiteral("Imgur API Error ") + QString::number(status),
                status == 401 ? QStringLiteral("Re-login migth be needed.") : reason);
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// The login

// One client carries both legs of the login; between them it belongs to the PIN window.
void AccountService::startLogin() {
    OAuthClient *client = newClient();
    // Unlike startCall, nothing releases the client here; onLoginAnswer releases it only once the
    // login has ended.
    connect(client, &OAuthClient::finished, this, [this, client] {
        onLoginAnswer(client);
        callEnded();
    });
    ++m_callsInFlight;
    client->login();
}

void AccountService::continueLogin(OAuthClient *client, const QString &pin) {
    // A null client is ignored without counting a call.
    if (!client)
        return;
    // The second leg's finished arrives on the connection made in startLogin, whose handler calls
    // callEnded for it.
    ++m_callsInFlight;
    client->continuePinLogin(pin);
}

void AccountService::logout() {
    // Only the flag is cleared; newClient stops attaching the still stored tokens.
    m_settings.setValue(kAuth, false);
    emit loginChanged(false);
}

void AccountService::restoreLogin() {
    // A login is restored only with the flag set and both token parts non-empty; otherwise the
    // flag is cleared so loggedIn stays false.
    const bool tokens = !m_settings.value(kToken).isEmpty() && !m_settings.value(kTokenSecret).isEmpty();
    if (!loggedIn() || !tokens) {
        m_settings.setValue(kAuth, false);
        return;
    }
    emit loginChanged(true);
    emit accountChanged();
    requestAccount();
}

void AccountService::onLoginAnswer(OAuthClient *client) {
    // A non-200 answer on either leg goes to onLoginFailed, which tells the two legs apart.
    if (client->lastStatus() != 200) {
        onLoginFailed(client);
        return;
    }
    parseRateLimits(client->answerHeaders(), m_account);
    // Any answer other than the access-token leg means the request token has arrived and a PIN is
    // still needed.
    if (client->exchange() != OAuthClient::Exchange::AccessToken) {
        emit pinRequested(client);
        return;
    }
    // The flag and both tokens are stored before loginChanged, so handlers and later newClient
    // calls see the new login.
    m_settings.setValue(kAuth, true);
    m_settings.setValue(kToken, client->accessToken());
    m_settings.setValue(kTokenSecret, client->accessTokenSecret());
    emit loginChanged(true);
    // Emitted before release; release only schedules the deletion, so listeners can still use the
    // client while handling the signal.
    emit loginCompleted(client);
    release(client);
    requestAccount();
}

void AccountService::onLoginFailed(OAuthClient *client) {
    if (client->exchange() == OAuthClient::Exchange::AccessToken) {
        // A wrong PIN: the PIN window keeps the client for another try.
        emit pinRejected(client);
        return;
    }
    // The status is taken before release so that the notice can show it.
    const int status = client->lastStatus();
    release(client);
    // loginChanged(false) is sent only when no earlier login is stored, so a failed new login
    // leaves a working one in place.
    if (!loggedIn())
        emit loginChanged(false);
    emit notice(Notice::Error, QStringLiteral("Imgur API Error ") + QString::number(status),
                QStringLiteral("Re-login migth be needed."));
}

// A stored login the service no longer accepts is switched off; pictures meant for the account wait for the
// next login (or fail where nobody can log in). The question waits until the answer that brought the refusal
// has been handled and its request is gone, so that nothing of it lives on under the question's window.
void AccountService::offerLoginAgain() {
    // Logging out first means calls started while the question is open carry no stored tokens.
    logout();
    askToLogInAgain(m_prompter);
}

// ---------------------------------------------------------------------------------------------------------
// The calls

void AccountService::requestAccount() {
    startCall("GET", QStringLiteral("/2/account"), {},
              [this](OAuthClient &client) { onAccountAnswer(client); });
}

void AccountService::onAccountAnswer(OAuthClient &client) {
    if (!succeeded(client))
        return;
    // Shown on every account answer, including the one that follows restoreLogin at start-up.
    emit notice(Notice::Information, QString(), QStringLiteral("Imgur login successful."));
    parseAccountData(client.answerText(), m_account);
    emit accountChanged();
    // Both follow-up calls start inside the continuation, which keeps the in-flight count above
    // zero until they end.
    requestAlbums();
    requestImagesCount();
}

void AccountService::requestAlbums() {
    // The choice is remembered by title, so it survives a reload that moves the album's position.
    if (m_selectedAlbum > 0)
        m_pendingSelection = selectedAlbumTitle();
    startCall(
        "GET", QStringLiteral("/2/account/albums"), {},
        [this](OAuthClient &client) { onAlbumsAnswer(client); }, true);
}

void AccountService::onAlbumsAnswer(OAuthClient &client) {
    // An account without albums is told with an error answer.
    const bool noAlbums =
        client.lastStatus() == 404 && client.answerText().contains(QLatin1String("<message>No albums "));
    // That 404 then goes on like a success, without the error notice from succeeded.
    if (noAlbums)
        parseRateLimits(client.answerHeaders(), m_account);
    else if (!succeeded(client))
        return;
    applyAlbums(parseAlbums(client.answerText()));
    emit accountChanged();
}

void AccountService::requestImagesCount() {
    startCall("GET", QStringLiteral("/2/account/images_count"), {},
              [this](OAuthClient &client) { onImagesCountAnswer(client); });
}

void AccountService::onImagesCountAnswer(OAuthClient &client) {
    if (!succeeded(client))
        return;
    // A count that cannot be read leaves the old one; accountChanged is sent either way.
    if (const auto count = parseImagesCount(client.answerText()))
        m_account.imageCount = *count;
    emit accountChanged();
}

void AccountService::createAlbum(const QString &title) {
    // The new title becomes the pending choice, so the reload after creation selects the new
    // album.
    m_pendingSelection = title;
    static const char *privacies[] = {"public", "hidden", "secret"};
    const int index = m_settings.value(IntSetting::AlbumPrivacy);
    // Settings value 0..2 picks the privacy name, e.g. 1 sends "hidden"; any other value sends an
    // empty privacy.
    const QByteArray privacy = index >= 0 && index < 3 ? privacies[index] : "";
    // The title goes through oauthEncode, so '&' or '=' in it cannot split the form fields.
    startCall("POST", QStringLiteral("/2/account/albums"),
              "privacy=" + privacy + "&title=" + oauthEncode(title) + "&layout=blog",
              [this](OAuthClient &client) { onAlbumCreated(client); });
}

void AccountService::onAlbumCreated(OAuthClient &client) {
    if (!succeeded(client))
        return;
    emit notice(Notice::Information, QString(), QStringLiteral("Album created."));
    // Raised at once; applyAlbums later sets the count to the size of the reloaded list.
    ++m_account.albumCount;
    emit accountChanged();
    // Clearing the choice first stops requestAlbums from replacing the new title from createAlbum
    // with the old choice.
    m_selectedAlbum = 0;
    emit albumsChanged();
    requestAlbums();
}

void AccountService::deleteAlbum(const QString &id) {
    startCall("DELETE", QStringLiteral("/2/account/albums/") + id, {},
              [this](OAuthClient &client) { onAlbumDeleted(client); });
}

void AccountService::onAlbumDeleted(OAuthClient &client) {
    if (!succeeded(client))
        return;
    emit notice(Notice::Information, QStringLiteral("Shotlyn"), QStringLiteral("Album deleted."));
    // The reload sets the final count; a deleted album that was chosen no longer matches, so the
    // choice falls back to none.
    --m_account.albumCount;
    emit accountChanged();
    requestAlbums();
}

void AccountService::deleteImage(const QString &hash) {
    // hash is captured by value, since the caller's string may be gone when the answer arrives.
    startCall("DELETE", QStringLiteral("/2/account/images/") + hash, {}, [this, hash](OAuthClient &client) {
        if (!succeeded(client)) {
            emit imageDeletionFailed(hash);
            return;
        }
        emit notice(Notice::Information, QStringLiteral("Shotlyn"), QStringLiteral("Image deleted."));
        emit imageDeleted(hash);
        --m_account.imageCount;
        emit accountChanged();
    });
}

void AccountService::addImageToAlbum(const QString &hash, const QString &albumId) {
    startCall("POST", QStringLiteral("/2/account/albums/") + albumId, "add_images=" + hash.toLatin1(),
              [this, hash](OAuthClient &client) {
                  // &hash refers to the outer lambda's own copy, which lives while succeeded runs
                  // the note.
                  succeeded(client,
                            [this, &hash](const QString &reason) { emit filingFailed(hash, reason); });
              });
}

// The pictures of an album being emptied, and how far the deleting has come.
struct AccountService::Emptying {
    QStringList hashes;
    // Index of the next hash to delete, from 0 up to hashes.size().
    int next = 0;
};

// The album's answer lists its pictures; a failed listing ends the emptying unseen, as nothing was deleted.
// The deletes go on whatever each one's answer, the way a user's list of deletes would.
void AccountService::deleteAlbumImages(const QString &albumId) {
    startCall("GET", QStringLiteral("/2/account/albums/") + albumId, {}, [this](OAuthClient &client) {
        // succeeded is not used here, so a failed listing neither shows a notice nor asks for a
        // new login.
        if (client.lastStatus() != 200)
            return;
        // Shared, so each delete's continuation keeps the state alive until the chain ends.
        auto emptying = std::make_shared<Emptying>();
        emptying->hashes = parseAlbumImageHashes(client.answerText());
        // An empty album ends without the completion notice.
        if (!emptying->hashes.isEmpty())
            deleteNextImage(emptying);
    });
}

void AccountService::deleteNextImage(const std::shared_ptr<Emptying> &emptying) {
    const int total = int(emptying->hashes.size());
    // With 3 hashes, deletes start with next at 0, 1 and 2, and the fourth call sends the notice.
    if (emptying->next == total) {
        emit notice(Notice::Information, QString(),
                    QStringLiteral("All images in the album have been deleted"));
        return;
    }
    const QString hash = emptying->hashes.at(emptying->next++);
    // Reports how many deletes have started, e.g. 1 of 3 for the first.
    emit emptyingProgress(total, emptying->next);
    // The count is lowered without looking at the answer's status.
    startCall("DELETE", QStringLiteral("/2/account/images/") + hash, {}, [this, emptying](OAuthClient &) {
        --m_account.imageCount;
        deleteNextImage(emptying);
    });
}

void AccountService::openSelectedAlbum() {
    if (m_selectedAlbum <= 0 || !openBrowser)
        return;
    QUrl url = m_config.webUrl;
    // The album page is webUrl with the path "/a/" plus the album id; the other parts of webUrl
    // are kept.
    url.setPath(QStringLiteral("/a/") + m_albums.at(m_selectedAlbum - 1).id);
    openBrowser(url);
}

void AccountService::openAccountPage() {
    if (!openBrowser)
        return;
    QUrl url = m_config.webUrl;
    QString domain = url.host();
    if (domain.startsWith(QLatin1String("www.")))
        domain = domain.mid(4);
    url.setHost(m_account.url + QLatin1Char('.') + domain);
    url.setPath(QStringLiteral("/"));
    openBrowser(url);
}

// ---------------------------------------------------------------------------------------------------------
// The account upload

void AccountService::uploadPicture(const QString &path, const QByteArray &bytes, const QString &type,
                                   StatusLine &status, UploadProgress &progress,
                                   std::function<void(const UploadOutcome &)> done) {
    QString typeText = type;
    // Dots are removed from the type for the status text, e.g. ".png" shows as "png".
    removeAll(typeText, QStringLiteral("."), false);
    const QString fileName = QFileInfo(path).fileName();
    status.setStatus(QStringLiteral("Sending picture (") + typeText + QStringLiteral(")... ") +
                     sizeToText(bytes.size()) + QStringLiteral(" - ") + fileName);
    // Lets the status text appear before the upload work begins.
    status.processPendingEvents();
    const bool diagnostic = diagnosticMode && diagnosticMode() && diagnosticLine;
    if (diagnostic)
        diagnosticLine(QStringLiteral("File Upload: ") + path);

    OAuthClient *client = newClient();
    if (diagnostic)
        diagnosticLine(QStringLiteral("Initial fsize=") + QString::number(bytes.size()));
    MultipartBody body(kBoundary);
    body.addFormField("refer", siteWithoutSlash(m_config.siteUrl).toUtf8() + '/');
    body.addFormField("type", "file");
    // The part's content type is always image/png, whatever type says.
    body.addFile("image", oauthEncode(fileName), "image/png", bytes);
    if (diagnostic)
        diagnosticLine(QStringLiteral("fsize precheck=") + QString::number(body.bytes().size()));

    // Kept for abortUpload; as a QPointer it becomes null once the client is deleted.
    m_uploadClient = client;
    // progress is captured by reference, so the caller's object must live until finished.
    connect(client, &OAuthClient::bodySent, this, [&progress](qint64 count) { progress.bodySent(count); });
    connect(client, &OAuthClient::finished, this, [this, client, &progress, done = std::move(done)] {
        // Cleared only while this client is still the current one, so a newer upload's client
        // stays reachable for abortUpload.
        if (m_uploadClient == client)
            m_uploadClient = nullptr;
        // uploadOutcome releases the client on every path.
        const UploadOutcome outcome = uploadOutcome(client, progress);
        if (done)
            done(outcome);
    });
    // The bar counts the bytes of the request body, which is what the progress reports.
    progress.uploadStarted(body.bytes().size());
    client->upload("POST", apiUrl(QStringLiteral("/2/account/images")), body.bytes(), body.contentType());
}

// How the upload on client ended; the answer is taken as the service's answers are (the picture counted and
// filed into the album, an expired login offered again).
UploadOutcome AccountService::uploadOutcome(OAuthClient *client, UploadProgress &progress) {
    UploadOutcome outcome;
    // On a transport failure nothing is read from the answer; e.g. Aborted becomes Cancelled
    // through uploadErrorFor.
    if (client->transportFailure() != HttpResponse::Failure::None) {
        progress.uploadFailed();
        outcome.error = uploadErrorFor(client->transportFailure());
        outcome.message = QStringLiteral("Send Error: ") + client->transportError();
        release(client);
        return outcome;
    }
    // Status and text are read before takeUploadAnswer and release, and the client is not touched
    // after release.
    const int answerStatus = client->lastStatus();
    const QString answer = client->answerText();
    const std::optional<ImageInfo> uploaded = takeUploadAnswer(*client);
    release(client);
    if (uploaded) {
        outcome.image = *uploaded;
        return outcome;
    }
    // No message is set; the 401 has already been handled inside succeeded.
    if (answerStatus == 401) {
        outcome.error = UploadError::LoginNeeded; // the user has been told that the login expired
        return outcome;
    }
    if (isMaintenanceNotice(answer)) {
        outcome.error = UploadError::Maintenance;
        return outcome;
    }
    outcome.error = UploadError::Rejected;
    // A service message wins; e.g. a 500 without one gives the status text, and a 200 without a
    // direct link gives the last text.
    const QString message = serviceMessage(answer);
    if (!message.isEmpty())
        outcome.message = QStringLiteral("Send Error: ") + message;
    else if (answerStatus != 200)
        outcome.message =
            QStringLiteral("Send Error: the service answered with HTTP status %1").arg(answerStatus);
    else
        outcome.message = QStringLiteral("Send Error: the service's answer holds no link to the picture");
    return outcome;
}

void AccountService::abortUpload() {
    // Null when no upload runs or its client has already been deleted.
    if (m_uploadClient)
        m_uploadClient->abort();
}

// ---------------------------------------------------------------------------------------------------------
// The answers

// The picture the answer describes, when it is one.
std::optional<ImageInfo> AccountService::takeUploadAnswer(const OAuthClient &client) {
    // Failures go through succeeded, so they are also shown as a notice, and a 401 while logged in
    // ends the login.
    if (!succeeded(client))
        return std::nullopt;
    ImageInfo image = parseImageInfo(client.answerText());
    // Links are filtered first, so an answer whose direct link is dropped counts as no upload.
    dropUnsafeLinks(image.links);
    if (image.links.direct.isEmpty())
        return std::nullopt; // not an upload
    image.inAccount = true;
    emit imageUploaded(image.hash);
    // The count and the album filing follow only a real upload; filing is a separate call, and its
    // failure reaches filingFailed.
    ++m_account.imageCount;
    emit accountChanged();
    if (m_selectedAlbum > 0)
        addImageToAlbum(image.hash, m_albums.at(m_selectedAlbum - 1).id);
    return image;
}

void AccountService::applyAlbums(const QList<AlbumInfo> &albums) {
    m_albums = albums;
    // Reset first, so with no pending title, or no match, the choice stays at no album.
    m_selectedAlbum = 0;
    if (m_pendingSelection) {
        for (int i = 0; i < m_albums.size(); ++i) {
            // The first case-insensitive match wins, e.g. pending "Trips" matching "trips" at
            // index 2 gives choice 3.
            if (m_albums.at(i).title.compare(*m_pendingSelection, Qt::CaseInsensitive) == 0) {
                m_selectedAlbum = i + 1;
                break;
            }
        }
    }
    // Cleared in every case, so an old title cannot choose an album in a later reload.
    m_pendingSelection.reset();
    m_account.albumCount = qint32(m_albums.size());
    emit albumsChanged();
}
