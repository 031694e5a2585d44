#include "service/AccountService.h"

#include "platform/Prompter.h"
#include "platform/StatusLine.h"
#include "service/HttpClient.h"
#include "service/MultipartBody.h"
#include "service/OAuthClient.h"
#include "service/TextHelpers.h"
#include "settings/SettingsStore.h"
#include "xml/LineXmlDocument.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const QString kNoAlbum = QStringLiteral("-No Album-");
const QByteArray kBoundary = "--------------------147712359214935";

const QString kAuth = QStringLiteral("sAuth");
const QString kToken = QStringLiteral("sUsername");
const QString kTokenSecret = QStringLiteral("sPassword");

constexpr int kInformation = 1;
constexpr int kError = 3;

QString siteWithoutSlash(const QUrl &site) {
    QString text = site.toString();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The service's own explanation in an error answer, if it gave one.
QString serviceMessage(const QString &answer) {
    return readXmlItem(answer, QStringLiteral("message"), QStringLiteral("error"), XmlReshape::CutNodes);
}

// The client property that names the picture an album filing is about.
const char *const kImageHashProperty = "imageHash";

// Why a call failed, in the user's words: the transport's text, the service's own message or the status.
QString failureReason(const OAuthClient &client) {
    if (client.transportFailure() != HttpResponse::Failure::None)
        return client.transportError();
    const QString message = serviceMessage(client.answerText());
    if (!message.isEmpty())
        return message;
    return QStringLiteral("The service answered with HTTP status %1").arg(client.lastStatus());
}

bool isMaintenanceNotice(const QString &answer) {
    return answer.contains(QLatin1String("Scheduled maintenance"));
}

} // namespace

AccountService::AccountService(const ServiceConfig &config, SettingsStore &settings, Prompter &prompter,
                               QObject *parent)
    : QObject(parent), m_config(config), m_settings(settings), m_prompter(prompter) {}

AccountService::~AccountService() = default;

bool AccountService::loggedIn() const {
    return m_settings.boolSetting(kAuth);
}

QString AccountService::selectedAlbumTitle() const {
    return m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).title : kNoAlbum;
}

void AccountService::selectAlbum(int index) {
    m_selectedAlbum = index >= 0 && index <= m_albums.size() ? index : 0;
}

void AccountService::restoreFromSettings() {
    m_account.url = m_settings.stringSetting(QStringLiteral("sLastAccountName"));
    const QString title = decodeXmlEntities(m_settings.stringSetting(QStringLiteral("sLastAlbum")));
    const QString id = m_settings.stringSetting(QStringLiteral("sLastAlbumHash"));
    m_albums.clear();
    m_selectedAlbum = 0;
    if (!id.isEmpty()) {
        AlbumInfo album;
        album.id = id;
        album.title = title;
        m_albums.append(album);
        m_selectedAlbum = 1;
    }
    emit albumsChanged();
}

void AccountService::storeToSettings() {
    // Kept as the service writes it, so that "<" and "&" fit the settings file as they always did.
    m_settings.setStringSetting(QStringLiteral("sLastAlbum"), selectedAlbumTitle().toHtmlEscaped());
    m_settings.setStringSetting(QStringLiteral("sLastAlbumHash"),
                                m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).id : QString());
    m_settings.setStringSetting(QStringLiteral("sLastAccountName"), m_account.url);
}

QUrl AccountService::apiUrl(const QString &path) const {
    QUrl url = m_config.apiUrl;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

OAuthClient *AccountService::newClient(int tag) {
    auto *client = new OAuthClient(m_config.consumerKey, m_config.consumerSecret, this);
    if (diagnosticMode && diagnosticMode() && diagnosticLine)
        client->setDiagnosticLog(diagnosticLine);
    client->setReferer(siteWithoutSlash(m_config.siteUrl).toUtf8());
    client->setUserAgent(m_config.siteUrl.host().toUtf8());
    client->setEndpoints(
        apiUrl(QStringLiteral("/oauth/request_token")), apiUrl(QStringLiteral("/oauth/access_token")),
        apiUrl(QStringLiteral("/oauth/authorize")), QStringLiteral("oauth_callback_accepted=1"));
    if (loggedIn())
        client->setStoredLogin(m_settings.stringSetting(kToken), m_settings.stringSetting(kTokenSecret));
    client->openBrowser = openBrowser;
    client->setRequestTag(tag);
    connect(client, &OAuthClient::finished, this, [this, client] { onClientFinished(client); });
    return client;
}

void AccountService::release(OAuthClient *client) {
    client->disconnect(this);
    client->deleteLater();
}

OAuthClient *AccountService::callAsync(int tag, const QByteArray &method, const QString &path,
                                       const QByteArray &data) {
    OAuthClient *client = newClient(tag);
    if (tag == AlbumsTag)
        client->setUtf8Answers(true);
    ++m_callsInFlight;
    client->call(method, apiUrl(path), data, OAuthClient::Mode::Async);
    return client;
}

// ---------------------------------------------------------------------------------------------------------
// The login

void AccountService::startLogin() {
    OAuthClient *client = newClient(LoginTag);
    ++m_callsInFlight;
    client->login();
}

void AccountService::continueLogin(OAuthClient *client, const QString &pin) {
    if (!client)
        return;
    ++m_callsInFlight;
    client->continuePinLogin(pin);
}

void AccountService::logout() {
    emit accountControlsEnabled(false);
    emit loginStateShown(false);
    m_settings.setBoolSetting(kAuth, false);
}

void AccountService::restoreLogin() {
    const bool tokens =
        !m_settings.stringSetting(kToken).isEmpty() && !m_settings.stringSetting(kTokenSecret).isEmpty();
    if (!loggedIn() || !tokens) {
        m_settings.setBoolSetting(kAuth, false);
        return;
    }
    emit loginStateShown(true);
    emit accountChanged();
    emit accountControlsEnabled(true);
    requestAccount();
}

void AccountService::handleLogin(OAuthClient *client) {
    if (client->exchange() != OAuthClient::Exchange::AccessToken) {
        emit pinRequested(client);
        return;
    }
    emit accountControlsEnabled(true);
    m_settings.setBoolSetting(kAuth, true);
    m_settings.setStringSetting(kToken, client->accessToken());
    m_settings.setStringSetting(kTokenSecret, client->accessTokenSecret());
    emit loginStateShown(true);
    emit loginCompleted(client);
    release(client);
    requestAccount();
}

// A stored login the service no longer accepts is switched off; pictures meant for the account wait for the
// next login (or fail where nobody can log in).
void AccountService::offerLoginAgain() {
    logout();
    if (m_offeringLogin || !m_interactive)
        return;
    m_offeringLogin = true;
    // Asked without a modal loop: the call that found the login expired (an upload) ends meanwhile.
    const QPointer<AccountService> alive(this);
    m_prompter.ask(QStringLiteral("The Imgur login has expired. Log in again?"), [alive](bool again) {
        if (!alive)
            return;
        alive->m_offeringLogin = false;
        if (again)
            alive->startLogin();
    });
}

// ---------------------------------------------------------------------------------------------------------
// The calls

void AccountService::requestAccount() {
    callAsync(AccountTag, "GET", QStringLiteral("/2/account"));
}

void AccountService::requestAlbums() {
    if (m_selectedAlbum > 0)
        m_pendingSelection = selectedAlbumTitle();
    callAsync(AlbumsTag, "GET", QStringLiteral("/2/account/albums"));
}

void AccountService::requestImagesCount() {
    callAsync(ImagesCountTag, "GET", QStringLiteral("/2/account/images_count"));
}

void AccountService::createAlbum(const QString &title) {
    m_pendingSelection = title;
    static const char *privacies[] = {"public", "hidden", "secret"};
    const int index = m_settings.intSetting(QStringLiteral("sPrivacy"));
    const QByteArray privacy = index >= 0 && index < 3 ? privacies[index] : "";
    callAsync(CreateAlbumTag, "POST", QStringLiteral("/2/account/albums"),
              "privacy=" + privacy + "&title=" + oauthEncode(title) + "&layout=blog");
}

void AccountService::deleteAlbum(const QString &id) {
    callAsync(DeleteAlbumTag, "DELETE", QStringLiteral("/2/account/albums/") + id);
}

void AccountService::deleteImage(const QString &hash) {
    callAsync(DeleteImageTag, "DELETE", QStringLiteral("/2/account/images/") + hash);
}

void AccountService::addImageToAlbum(const QString &hash, const QString &albumId) {
    OAuthClient *client = callAsync(AddToAlbumTag, "POST", QStringLiteral("/2/account/albums/") + albumId,
                                    "add_images=" + hash.toLatin1());
    client->setProperty(kImageHashProperty, hash);
}

void AccountService::deleteAlbumImages(const QString &albumId) {
    OAuthClient *lister = newClient(EmptyAlbumTag);
    lister->disconnect(this);
    lister->call("GET", apiUrl(QStringLiteral("/2/account/albums/") + albumId), {}, OAuthClient::Mode::Sync);
    const QStringList hashes =
        lister->lastStatus() == 200 ? parseAlbumImageHashes(lister->answerText()) : QStringList();
    lister->deleteLater();
    if (hashes.isEmpty())
        return;
    OAuthClient *deleter = newClient(EmptyAlbumTag);
    deleter->disconnect(this);
    for (int j = 0; j < hashes.size(); ++j) {
        emit emptyingProgress(int(hashes.size()), j + 1);
        QCoreApplication::processEvents();
        deleter->call("DELETE", apiUrl(QStringLiteral("/2/account/images/") + hashes.at(j)), {},
                      OAuthClient::Mode::Sync);
        --m_account.imageCount;
    }
    deleter->deleteLater();
    emit balloonRequested(QString(), QStringLiteral("All images in the album have been deleted"),
                          kInformation);
}

void AccountService::openSelectedAlbum() {
    if (m_selectedAlbum <= 0 || !openBrowser)
        return;
    QUrl url = m_config.webUrl;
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
    removeAll(typeText, QStringLiteral("."), false);
    const QString fileName = QFileInfo(path).fileName();
    status.setStatus(QStringLiteral("Sending picture (") + typeText + QStringLiteral(")... ") +
                     sizeToText(bytes.size()) + QStringLiteral(" - ") + fileName);
    status.processPendingEvents();
    const bool diagnostic = diagnosticMode && diagnosticMode() && diagnosticLine;
    if (diagnostic)
        diagnosticLine(QStringLiteral("File Upload: ") + path);

    OAuthClient *client = newClient(UploadTag);
    client->disconnect(this); // the answer is handled below
    if (diagnostic)
        diagnosticLine(QStringLiteral("Initial fsize=") + QString::number(bytes.size()));
    MultipartBody body(kBoundary);
    body.addFormField("refer", siteWithoutSlash(m_config.siteUrl).toUtf8() + '/');
    body.addFormField("type", "file");
    body.addFile("image", oauthEncode(fileName), "image/png", bytes);
    if (diagnostic)
        diagnosticLine(QStringLiteral("fsize precheck=") + QString::number(body.bytes().size()));

    m_uploadClient = client;
    connect(client, &OAuthClient::bodySent, this, [&progress](qint64 count) { progress.bodySent(count); });
    connect(client, &OAuthClient::finished, this, [this, client, &progress, done = std::move(done)] {
        if (m_uploadClient == client)
            m_uploadClient = nullptr;
        const UploadOutcome outcome = uploadOutcome(client, progress);
        if (done)
            done(outcome);
    });
    // The bar counts the bytes of the request body, which is what the progress reports.
    progress.uploadStarted(body.bytes().size());
    client->upload("POST", apiUrl(QStringLiteral("/2/account/images")), body.bytes(), body.contentType(),
                   OAuthClient::Mode::Async);
}

// How the upload on client ended; the answer is taken as the service's answers are (the picture counted and
// filed into the album, an expired login offered again).
UploadOutcome AccountService::uploadOutcome(OAuthClient *client, UploadProgress &progress) {
    UploadOutcome outcome;
    if (client->transportFailure() != HttpResponse::Failure::None) {
        progress.uploadFailed();
        outcome.error = uploadErrorFor(client->transportFailure());
        outcome.message = QStringLiteral("Send Error: ") + client->transportError();
        release(client);
        return outcome;
    }
    const int answerStatus = client->lastStatus();
    const QString answer = client->answerText();
    if (handleAnswer(client)) {
        outcome.links = lastImage().links;
        return outcome;
    }
    if (answerStatus == 401) {
        outcome.error = UploadError::LoginNeeded; // the user has been told that the login expired
        return outcome;
    }
    if (isMaintenanceNotice(answer)) {
        outcome.error = UploadError::Maintenance;
        return outcome;
    }
    outcome.error = UploadError::Rejected;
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
    if (m_uploadClient)
        m_uploadClient->abort();
}

// ---------------------------------------------------------------------------------------------------------
// The answers

void AccountService::onClientFinished(OAuthClient *client) {
    handleAnswer(client);
    if (--m_callsInFlight == 0)
        emit callsFinished();
}

void AccountService::handleFailure(OAuthClient *client) {
    const int tag = client->requestTag();
    const int status = client->lastStatus();
    if (tag == DeleteImageTag)
        emit deleteButtonEnabled(true);
    if (tag == LoginTag && client->exchange() == OAuthClient::Exchange::AccessToken) {
        // A wrong PIN: the PIN window keeps the client for another try.
        emit pinRejected(client);
        return;
    }
    const QString reason = failureReason(*client);
    const QString imageHash = client->property(kImageHashProperty).toString();
    release(client);
    // Only a login the service refuses means logging in again; any other failure (a refused call, a server
    // error, an album deleted elsewhere) is shown and leaves the login, and Logout, as they are.
    if (status == 401 && tag != LoginTag && loggedIn()) {
        offerLoginAgain();
        return;
    }
    if (tag == LoginTag && !loggedIn())
        emit loginStateShown(false);
    if (tag == AddToAlbumTag)
        emit filingFailed(imageHash, reason);
    const bool loginProblem = status == 401 || tag == LoginTag;
    emit balloonRequested(QStringLiteral("Imgur API Error ") + QString::number(status),
                          loginProblem ? QStringLiteral("Re-login migth be needed.") : reason, kError);
}

bool AccountService::handleAnswer(OAuthClient *client) {
    const int tag = client->requestTag();
    int status = client->lastStatus();
    if (status == 404 && tag == AlbumsTag &&
        client->answerText().contains(QLatin1String("<message>No albums ")))
        status = 200;
    if (status != 200) {
        handleFailure(client);
        return false;
    }
    parseRateLimits(client->answerHeaders(), m_account);
    const QString answer = client->answerText();
    switch (tag) {
    case LoginTag:
        handleLogin(client);
        return true;
    case AccountTag:
        emit balloonRequested(QString(), QStringLiteral("Imgur login successful."), kInformation);
        parseAccountData(answer, m_account);
        release(client);
        emit accountChanged();
        requestAlbums();
        requestImagesCount();
        return true;
    case AlbumsTag:
        applyAlbums(parseAlbums(answer));
        release(client);
        emit accountChanged();
        return true;
    case ImagesCountTag:
        if (const auto count = parseImagesCount(answer))
            m_account.imageCount = *count;
        release(client);
        emit accountChanged();
        return true;
    case CreateAlbumTag:
        emit balloonRequested(QString(), QStringLiteral("Album created."), kInformation);
        release(client);
        ++m_account.albumCount;
        emit accountChanged();
        m_selectedAlbum = 0;
        emit albumsChanged();
        requestAlbums();
        return true;
    case DeleteAlbumTag:
        emit balloonRequested(QStringLiteral("Shotlyn"), QStringLiteral("Album deleted."), kInformation);
        release(client);
        --m_account.albumCount;
        emit accountChanged();
        requestAlbums();
        return true;
    case UploadTag: {
        ImageInfo image = parseImageInfo(answer);
        dropUnsafeLinks(image.links);
        release(client);
        if (image.links.direct.isEmpty())
            return false; // not an upload: the last picture's links stay
        image.inAccount = true;
        lastImage() = image;
        emit deleteButtonEnabled(true);
        ++m_account.imageCount;
        emit accountChanged();
        if (m_selectedAlbum > 0)
            addImageToAlbum(image.hash, m_albums.at(m_selectedAlbum - 1).id);
        return true;
    }
    case DeleteImageTag:
        emit balloonRequested(QStringLiteral("Shotlyn"), QStringLiteral("Image deleted."), kInformation);
        emit deleteButtonEnabled(false);
        release(client);
        --m_account.imageCount;
        emit accountChanged();
        return true;
    default:
        release(client);
        return true;
    }
}

void AccountService::applyAlbums(const QList<AlbumInfo> &albums) {
    m_albums = albums;
    m_selectedAlbum = 0;
    if (m_pendingSelection) {
        for (int i = 0; i < m_albums.size(); ++i) {
            if (m_albums.at(i).title.compare(*m_pendingSelection, Qt::CaseInsensitive) == 0) {
                m_selectedAlbum = i + 1;
                break;
            }
        }
    }
    m_pendingSelection.reset();
    m_account.albumCount = qint32(m_albums.size());
    emit albumsChanged();
}
