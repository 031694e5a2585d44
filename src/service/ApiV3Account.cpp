#include "service/ApiV3Account.h"

#include "platform/Prompter.h"
#include "service/ApiV3Upload.h"
#include "service/Destinations.h"
#include "service/TextHelpers.h"
#include "settings/SettingsStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

const QString kNoAlbum = QStringLiteral("-No Album-");
// A token that ends within this many seconds is refreshed before it is used.
constexpr qint64 kRefreshMargin = 60;
// A service that never answers with an empty page still ends the album listing.
constexpr int kMaxAlbumPages = 200;
constexpr qsizetype kMaxPinLength = 100;

QJsonObject answerObject(const QByteArray &body) {
    return QJsonDocument::fromJson(body).object();
}

QJsonValue dataOf(const QByteArray &body) {
    return answerObject(body).value(QLatin1String("data"));
}

QString textOf(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

QByteArray formValue(const QString &text) {
    return QUrl::toPercentEncoding(text);
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

bool isRefusal(int status) {
    return status == 401 || status == 403;
}

// What the user pasted is an address (or its fragment) rather than a PIN.
bool looksLikeAddress(const QString &text) {
    return text.contains(QLatin1String("access_token")) || text.contains(QLatin1Char('#')) ||
           text.contains(QLatin1String("://"));
}

bool hasControlCharacter(const QString &text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control || c.unicode() < 0x20; });
}

AlbumInfo readAlbum(const QJsonObject &item) {
    AlbumInfo album;
    album.id = textOf(item.value(QLatin1String("id")));
    album.title = item.value(QLatin1String("title")).toString();
    album.privacy = item.value(QLatin1String("privacy")).toString();
    album.link = item.value(QLatin1String("link")).toString();
    album.cover = textOf(item.value(QLatin1String("cover")));
    album.layout = item.value(QLatin1String("layout")).toString();
    album.description = item.value(QLatin1String("description")).toString();
    const QString dateTime = textOf(item.value(QLatin1String("datetime")));
    if (!dateTime.isEmpty())
        album.dateTime = QDateTime::fromSecsSinceEpoch(dateTime.toLongLong(), Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return album;
}

} // namespace

// One account call: what it sends, and where its answer goes.
struct ApiV3Account::Call {
    QByteArray method;
    QByteArray path;
    QByteArray form;
    Continuation then;
    QString usedToken;
    bool repeated = false;
};

// One account upload, across a refresh and a second try.
struct ApiV3Account::Upload {
    QString path;
    QByteArray bytes;
    QString type;
    StatusLine *status = nullptr;
    UploadProgress *progress = nullptr;
    std::function<void(const UploadOutcome &)> done;
    QString albumId;
    QString usedToken;
    QString filingFailure; // why the picture went up without its album
    bool repeated = false;
    bool aborted = false;
};

ApiV3Account::ApiV3Account(const ServiceConfig &config, SettingsStore &settings, Destinations &destinations,
                           Prompter &prompter, QObject *parent)
    : Account(parent), m_config(config), m_settings(settings), m_destinations(destinations),
      m_prompter(prompter) {}

ApiV3Account::~ApiV3Account() = default;

bool ApiV3Account::loggedIn() const {
    const ImgurDestination &imgur = m_destinations.stored().imgur;
    return !imgur.accessToken.isEmpty() || !imgur.refreshToken.isEmpty();
}

AccountLabels ApiV3Account::labels() const {
    AccountLabels labels = accountLabels(m_account);
    labels.credits = apiV3SlotsLabel(m_limits);
    return labels;
}

QString ApiV3Account::selectedAlbumTitle() const {
    return m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).title : kNoAlbum;
}

void ApiV3Account::selectAlbum(int index) {
    m_selectedAlbum = index >= 0 && index <= m_albums.size() ? index : 0;
}

void ApiV3Account::restoreFromSettings() {
    m_account.url = m_destinations.stored().imgur.account;
    m_albums = keptAlbumChoice(m_settings);
    m_selectedAlbum = m_albums.isEmpty() ? 0 : 1;
    emit albumsChanged();
}

void ApiV3Account::storeToSettings() {
    // Written as the earlier API's account writes it, so both read the same keys the same way.
    keepAlbumChoice(m_settings, selectedAlbumTitle(),
                    m_selectedAlbum > 0 ? m_albums.at(m_selectedAlbum - 1).id : QString(), m_account.url);
}

qint64 ApiV3Account::now() const {
    return QDateTime::currentSecsSinceEpoch();
}

QUrl ApiV3Account::apiUrl(const QByteArray &pathAndQuery) const {
    return QUrl::fromEncoded(m_config.apiUrl.toEncoded(QUrl::StripTrailingSlash) + pathAndQuery,
                             QUrl::StrictMode);
}

HttpClient *ApiV3Account::newClient() {
    return new HttpClient(apiV3ClientSettings(m_config), this);
}

void ApiV3Account::logLine(const QString &line) const {
    if (diagnosticMode && diagnosticMode() && diagnosticLine)
        diagnosticLine(line);
}

QString ApiV3Account::missingKeysMessage() const {
    const ImgurDestination imgur = m_destinations.effective().imgur;
    const bool noId = imgur.clientId.trimmed().isEmpty();
    const bool noSecret = imgur.clientSecret.trimmed().isEmpty();
    if (!noId && !noSecret)
        return {};
    QString what;
    QString where;
    if (noId && noSecret) {
        what = QStringLiteral("the Client ID and the Client secret");
        where = QStringLiteral("Enter them in Settings, \"Upload destination\" (or set SHOTLYN_CLIENT_ID and "
                               "SHOTLYN_CLIENT_SECRET).");
    } else if (noId) {
        what = QStringLiteral("the Client ID");
        where = QStringLiteral("Enter it in Settings, \"Upload destination\" (or set SHOTLYN_CLIENT_ID).");
    } else {
        what = QStringLiteral("the Client secret");
        where =
            QStringLiteral("Enter it in Settings, \"Upload destination\" (or set SHOTLYN_CLIENT_SECRET).");
    }
    return QStringLiteral("Logging in to Imgur needs ") + what +
           QStringLiteral(" of an application registered with Imgur. ") + where +
           QStringLiteral(" Imgur registers applications at https://api.imgur.com/oauth2/addclient.");
}

// ---------------------------------------------------------------------------------------------------------
// The login

QUrl ApiV3Account::authorizationUrl(const QString &responseType) const {
    QUrl url = apiUrl("/oauth2/authorize");
    const QByteArray query = "client_id=" + formValue(m_destinations.effective().imgur.clientId.trimmed()) +
                             "&response_type=" + formValue(responseType);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool ApiV3Account::beginLogin() {
    const QString missing = missingKeysMessage();
    if (!missing.isEmpty()) {
        emit notice(Notice::Error, QStringLiteral("Imgur Login"), missing);
        return false;
    }
    // The page is asked for first: a service that refuses logins (its "Error 1024") or does not know the
    // Client ID is told as such, instead of leaving the user with an error page and a window waiting for a
    // PIN.
    HttpRequest request;
    request.method = "GET";
    request.url = authorizationUrl(QStringLiteral("pin"));
    sendLoginRequest(request, QStringLiteral("GET /oauth2/authorize"),
                     [this](const HttpResponse &response) { onAuthorizationPage(response); });
    return true;
}

// A request of the login itself: no token goes with it, and it counts among the calls under way.
void ApiV3Account::sendLoginRequest(const HttpRequest &request, const QString &logName,
                                    std::function<void(const HttpResponse &)> then) {
    HttpClient *client = newClient();
    ++m_callsInFlight;
    connect(client, &HttpClient::finished, this,
            [this, client, logName, then = std::move(then)](const HttpResponse &response) {
                client->deleteLater();
                logLine(logName + QStringLiteral(": ") + QString::number(response.status));
                then(response);
                if (--m_callsInFlight == 0)
                    emit callsFinished();
            });
    client->start(request);
}

void ApiV3Account::onAuthorizationPage(const HttpResponse &response) {
    const QString title = QStringLiteral("Imgur Login");
    if (response.failed()) {
        emit notice(Notice::Error, title,
                    QStringLiteral("The Imgur login page could not be reached: ") + response.errorText);
        return;
    }
    if (response.status == 400) {
        emit notice(Notice::Error, title,
                    QStringLiteral("Imgur does not know this application's Client ID. Check it in Settings, "
                                   "\"Upload destination\"."));
        return;
    }
    if (response.status >= 400) {
        const QRegularExpression code(QStringLiteral("Error (\\d{3,4})"));
        const QString found = code.match(QString::fromUtf8(response.body.left(64 * 1024))).captured(1);
        emit notice(Notice::Error, title,
                    QStringLiteral("Imgur is not taking logins at the moment (%1). This is the service's "
                                   "refusal, not a fault of Shotlyn: please try again later.")
                        .arg(found.isEmpty() ? QStringLiteral("HTTP status %1").arg(response.status)
                                             : QStringLiteral("Error ") + found));
        return;
    }
    if (openBrowser)
        openBrowser(authorizationUrl(QStringLiteral("pin")));
    emit loginStarted();
}

void ApiV3Account::continueLogin(const QString &pastedText) {
    const QString text = pastedText.trimmed();
    if (text.isEmpty()) {
        emit loginFailed(
            QStringLiteral("Paste the PIN that the Imgur page shows, or the address it led to."));
        return;
    }
    if (looksLikeAddress(text)) {
        const std::optional<ApiV3Tokens> tokens = readApiV3TokenFragment(text);
        if (!tokens) {
            emit loginFailed(QStringLiteral("The address holds no login: it gives no access token."));
            return;
        }
        completeLogin(*tokens);
        return;
    }
    if (hasControlCharacter(text) || text.size() > kMaxPinLength) {
        emit loginFailed(QStringLiteral("That is no PIN: paste the PIN that the Imgur page shows."));
        return;
    }
    const QString missing = missingKeysMessage();
    if (!missing.isEmpty()) {
        emit loginFailed(missing);
        return;
    }
    const ImgurDestination imgur = m_destinations.effective().imgur;
    requestTokens("client_id=" + formValue(imgur.clientId.trimmed()) + "&client_secret=" +
                  formValue(imgur.clientSecret.trimmed()) + "&grant_type=pin&pin=" + formValue(text));
}

void ApiV3Account::requestTokens(const QByteArray &form) {
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl("/oauth2/token");
    request.body = form;
    sendLoginRequest(request, QStringLiteral("POST /oauth2/token (pin)"),
                     [this](const HttpResponse &response) { onTokenAnswer(response); });
}

void ApiV3Account::onTokenAnswer(const HttpResponse &response) {
    if (response.failed()) {
        emit loginFailed(QStringLiteral("Send Error: ") + response.errorText);
        return;
    }
    const std::optional<ApiV3Tokens> tokens =
        isSuccess(response.status) ? readApiV3TokenAnswer(response.body) : std::nullopt;
    if (!tokens) {
        emit loginFailed(readApiV3ErrorText(response.status, response.body));
        return;
    }
    takeRateLimits(response);
    completeLogin(*tokens);
}

void ApiV3Account::completeLogin(const ApiV3Tokens &tokens) {
    ++m_loginGeneration;
    applyTokens(tokens);
    emit loginChanged(true);
    emit loginCompleted();
    emit notice(Notice::Information, QString(), QStringLiteral("Imgur login successful."));
    requestAccount();
}

// A refresh may leave out the refresh token or the account: the ones kept stay.
void ApiV3Account::applyTokens(const ApiV3Tokens &tokens) {
    ImgurDestination &imgur = m_destinations.stored().imgur;
    imgur.accessToken = tokens.accessToken;
    imgur.expiresAt = tokens.expiresAt(now());
    if (!tokens.refreshToken.isEmpty())
        imgur.refreshToken = tokens.refreshToken;
    if (!tokens.accountUsername.isEmpty())
        imgur.account = tokens.accountUsername;
    m_account.url = imgur.account;
    saveDestinations();
}

void ApiV3Account::saveDestinations() {
    if (!m_destinations.save())
        emit notice(Notice::Warning, QStringLiteral("Shotlyn"), m_destinations.lastError());
}

void ApiV3Account::clearLogin() {
    ++m_loginGeneration;
    ImgurDestination &imgur = m_destinations.stored().imgur;
    imgur.accessToken.clear();
    imgur.refreshToken.clear();
    imgur.expiresAt = 0;
    imgur.account.clear();
    saveDestinations();
    m_albums.clear();
    m_selectedAlbum = 0;
    m_account.albumCount = 0;
    m_account.imageCount = 0;
    emit albumsChanged();
    emit loginChanged(false);
}

void ApiV3Account::logout() {
    clearLogin();
}

void ApiV3Account::restoreLogin() {
    if (!loggedIn())
        return;
    m_account.url = m_destinations.stored().imgur.account;
    emit loginChanged(true);
    emit accountChanged();
    requestAccount();
}

// ---------------------------------------------------------------------------------------------------------
// The refresh

void ApiV3Account::withFreshToken(RefreshWaiter then) {
    const ImgurDestination &imgur = m_destinations.stored().imgur;
    if (!loggedIn()) {
        then(Refresh::LoginEnded, QString());
        return;
    }
    if (!imgur.accessToken.isEmpty() && (imgur.expiresAt == 0 || imgur.expiresAt - now() > kRefreshMargin)) {
        then(Refresh::Done, QString());
        return;
    }
    refreshToken(std::move(then));
}

void ApiV3Account::refreshAfterRefusal(const QString &usedToken, RefreshWaiter then) {
    const QString &current = m_destinations.stored().imgur.accessToken;
    if (!m_refreshing && !current.isEmpty() && current != usedToken) {
        then(Refresh::Done, QString()); // refreshed meanwhile
        return;
    }
    refreshToken(std::move(then));
}

void ApiV3Account::refreshToken(RefreshWaiter then) {
    m_refreshWaiters.push_back(std::move(then));
    if (m_refreshing)
        return;
    m_refreshing = true;

    const ImgurDestination imgur = m_destinations.effective().imgur;
    // Without the application's keys the login cannot be renewed, but it is not refused either: it waits.
    const QString missing = missingKeysMessage();
    if (!missing.isEmpty()) {
        emit notice(Notice::Error, QStringLiteral("Imgur Login"), missing);
        finishRefresh(Refresh::Failed, missing);
        return;
    }
    if (imgur.refreshToken.isEmpty()) {
        clearLogin();
        askToLogInAgain(m_prompter);
        finishRefresh(Refresh::LoginEnded, QString());
        return;
    }
    HttpClient *client = newClient();
    const quint64 generation = m_loginGeneration;
    connect(client, &HttpClient::finished, this, [this, client, generation](const HttpResponse &response) {
        client->deleteLater();
        logLine(QStringLiteral("POST /oauth2/token (refresh): ") + QString::number(response.status));
        onRefreshAnswer(response, generation);
    });
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl("/oauth2/token");
    request.body = "client_id=" + formValue(imgur.clientId.trimmed()) +
                   "&client_secret=" + formValue(imgur.clientSecret.trimmed()) +
                   "&grant_type=refresh_token&refresh_token=" + formValue(imgur.refreshToken);
    client->start(request);
}

void ApiV3Account::onRefreshAnswer(const HttpResponse &response, quint64 generation) {
    Refresh outcome = Refresh::Done;
    QString reason;
    if (generation != m_loginGeneration) {
        // Logged out (or in again) meanwhile: these tokens belong to no login any more.
        outcome = loggedIn() ? Refresh::Done : Refresh::LoginEnded;
    } else if (response.failed()) {
        outcome = Refresh::Failed;
        reason = response.errorText;
    } else if (const auto tokens =
                   isSuccess(response.status) ? readApiV3TokenAnswer(response.body) : std::nullopt) {
        takeRateLimits(response);
        applyTokens(*tokens);
    } else if (response.status >= 400 && response.status <= 499) {
        // The service refuses this login: it ends, and the user is asked for a new one.
        outcome = Refresh::LoginEnded;
        reason = readApiV3ErrorText(response.status, response.body);
        clearLogin();
        askToLogInAgain(m_prompter);
    } else {
        outcome = Refresh::Failed;
        reason = readApiV3ErrorText(response.status, response.body);
    }
    finishRefresh(outcome, reason);
}

void ApiV3Account::finishRefresh(Refresh outcome, const QString &reason) {
    m_refreshing = false;
    std::vector<RefreshWaiter> waiters;
    waiters.swap(m_refreshWaiters);
    for (const RefreshWaiter &waiter : waiters)
        waiter(outcome, reason);
}

// ---------------------------------------------------------------------------------------------------------
// The calls

void ApiV3Account::startCall(const QByteArray &method, const QByteArray &path, const QByteArray &form,
                             Continuation then) {
    auto call = std::make_shared<Call>();
    call->method = method;
    call->path = path;
    call->form = form;
    call->then = std::move(then);
    ++m_callsInFlight;
    // Started from the event loop, so that an answer never comes back inside the caller.
    QTimer::singleShot(0, this, [this, call] {
        withFreshToken([this, call](Refresh outcome, const QString &reason) {
            if (outcome == Refresh::Done) {
                sendCall(call);
                return;
            }
            CallResult result;
            result.loginLost = outcome == Refresh::LoginEnded;
            result.failure = reason;
            finishCall(call, result);
        });
    });
}

void ApiV3Account::sendCall(const std::shared_ptr<Call> &call) {
    HttpClient *client = newClient();
    call->usedToken = m_destinations.stored().imgur.accessToken;
    connect(client, &HttpClient::finished, this, [this, client, call](const HttpResponse &response) {
        client->deleteLater();
        logLine(QString::fromLatin1(call->method + ' ' + call->path + ": ") +
                QString::number(response.status));
        if (!response.failed() && isRefusal(response.status) && !call->repeated) {
            call->repeated = true;
            refreshAfterRefusal(call->usedToken, [this, call](Refresh outcome, const QString &reason) {
                if (outcome == Refresh::Done) {
                    sendCall(call);
                    return;
                }
                CallResult result;
                result.loginLost = outcome == Refresh::LoginEnded;
                result.failure = reason;
                finishCall(call, result);
            });
            return;
        }
        CallResult result;
        result.response = response;
        finishCall(call, result);
    });
    HttpRequest request;
    request.method = call->method;
    request.url = apiUrl(call->path);
    request.body = call->form;
    request.extraHeaders = {{"Authorization", "Bearer " + call->usedToken.toUtf8()}};
    client->start(request);
}

// Counted down after the answer's own follow-up calls have started, so the count reaches 0 only at the end.
void ApiV3Account::finishCall(const std::shared_ptr<Call> &call, const CallResult &result) {
    call->then(result);
    if (--m_callsInFlight == 0)
        emit callsFinished();
}

void ApiV3Account::takeRateLimits(const HttpResponse &response) {
    ApiV3RateLimits limits = readApiV3RateLimits(response.headerLines, now());
    if (limits.remaining < 0 && limits.notices.isEmpty())
        return;
    m_limits = limits;
    if (limits.remaining >= 0)
        m_account.rateRemaining = qint32(qMin<qint64>(limits.remaining, 2147483647));
    if (limits.reset >= 0)
        m_account.rateReset = limits.reset;
}

bool ApiV3Account::succeeded(const CallResult &result, const std::function<void(const QString &)> &failed) {
    if (result.loginLost)
        return false; // the login has ended, and the user has been asked about a new one
    QString title = QStringLiteral("Imgur API Error");
    QString reason = result.failure;
    const HttpResponse &response = result.response;
    if (reason.isEmpty()) {
        if (response.failed()) {
            reason = response.errorText;
        } else {
            takeRateLimits(response);
            const QString serviceError = readApiV3ServiceError(response.body);
            if (isSuccess(response.status) && serviceError.isEmpty())
                return true;
            reason = readApiV3ErrorText(response.status, response.body);
            title += QLatin1Char(' ') + QString::number(response.status);
        }
    }
    if (failed)
        failed(reason);
    emit notice(Notice::Error, title, reason);
    return false;
}

void ApiV3Account::requestAccount() {
    startCall("GET", "/3/account/me", {}, [this](const CallResult &result) { onAccountAnswer(result); });
}

void ApiV3Account::onAccountAnswer(const CallResult &result) {
    if (!succeeded(result))
        return;
    const QJsonObject data = dataOf(result.response.body).toObject();
    const QString name = textOf(data.value(QLatin1String("url")));
    const QJsonValue pro = data.value(QLatin1String("pro_expiration"));
    m_account.isPro = pro.isDouble() && pro.toDouble() > 0;
    if (!name.isEmpty()) {
        m_account.url = name;
        if (m_destinations.stored().imgur.account != name) {
            m_destinations.stored().imgur.account = name;
            saveDestinations();
        }
    }
    emit accountChanged();
    requestAlbums();
    requestImagesCount();
}

void ApiV3Account::requestImagesCount() {
    startCall("GET", "/3/account/me/images/count", {}, [this](const CallResult &result) {
        if (!succeeded(result))
            return;
        const QJsonValue count = dataOf(result.response.body);
        if (count.isDouble() && count.toDouble() >= 0)
            m_account.imageCount = qint32(qMin(count.toDouble(), 2147483647.0));
        emit accountChanged();
    });
}

void ApiV3Account::requestAlbums() {
    if (m_selectedAlbum > 0)
        m_pendingSelection = m_albums.at(m_selectedAlbum - 1).id;
    requestAlbumPage(0, std::make_shared<QList<AlbumInfo>>());
}

// The pages follow each other until one is empty or brings nothing new.
void ApiV3Account::requestAlbumPage(int page, std::shared_ptr<QList<AlbumInfo>> found) {
    startCall("GET", "/3/account/me/albums?page=" + QByteArray::number(page), {},
              [this, page, found](const CallResult &result) {
                  if (!succeeded(result)) {
                      m_pendingSelection.reset();
                      return;
                  }
                  QSet<QString> known;
                  for (const AlbumInfo &album : *found)
                      known.insert(album.id);
                  bool fresh = false;
                  for (const QJsonValue &item : dataOf(result.response.body).toArray()) {
                      const AlbumInfo album = readAlbum(item.toObject());
                      if (album.id.isEmpty() || known.contains(album.id))
                          continue;
                      known.insert(album.id);
                      found->append(album);
                      fresh = true;
                  }
                  if (fresh && page + 1 < kMaxAlbumPages) {
                      requestAlbumPage(page + 1, found);
                      return;
                  }
                  applyAlbums(*found);
                  emit accountChanged();
              });
}

void ApiV3Account::applyAlbums(const QList<AlbumInfo> &albums) {
    m_albums = albums;
    m_selectedAlbum = 0;
    if (m_pendingSelection) {
        for (int i = 0; i < m_albums.size(); ++i) {
            if (m_albums.at(i).id == *m_pendingSelection) {
                m_selectedAlbum = i + 1;
                break;
            }
        }
    }
    m_pendingSelection.reset();
    m_account.albumCount = qint32(m_albums.size());
    emit albumsChanged();
}

void ApiV3Account::createAlbum(const QString &title) {
    static const char *const privacies[] = {"public", "hidden", "secret"};
    const int index = m_settings.value(IntSetting::AlbumPrivacy);
    QByteArray form = "title=" + formValue(title);
    if (index >= 0 && index < 3)
        form += QByteArray("&privacy=") + privacies[index];
    startCall("POST", "/3/album", form, [this](const CallResult &result) {
        if (!succeeded(result))
            return;
        const QString id = textOf(dataOf(result.response.body).toObject().value(QLatin1String("id")));
        emit notice(Notice::Information, QString(), QStringLiteral("Album created."));
        ++m_account.albumCount;
        emit accountChanged();
        m_selectedAlbum = 0;
        emit albumsChanged();
        requestAlbums();
        m_pendingSelection = id;
    });
}

void ApiV3Account::deleteAlbum(const QString &id) {
    startCall("DELETE", "/3/album/" + formValue(id), {}, [this](const CallResult &result) {
        if (!succeeded(result))
            return;
        emit notice(Notice::Information, QStringLiteral("Shotlyn"), QStringLiteral("Album deleted."));
        m_account.albumCount = qMax(0, m_account.albumCount - 1);
        emit accountChanged();
        requestAlbums();
    });
}

void ApiV3Account::deleteImage(const QString &id) {
    startCall("DELETE", "/3/image/" + formValue(id), {}, [this, id](const CallResult &result) {
        if (!succeeded(result)) {
            emit imageDeletionFailed(id);
            return;
        }
        emit notice(Notice::Information, QStringLiteral("Shotlyn"), QStringLiteral("Image deleted."));
        emit imageDeleted(id);
        m_account.imageCount = qMax(0, m_account.imageCount - 1);
        emit accountChanged();
    });
}

// The album's list of pictures comes first; a list that cannot be had ends the emptying with its reason.
void ApiV3Account::deleteAlbumImages(const QString &albumId) {
    startCall("GET", "/3/album/" + formValue(albumId) + "/images", {}, [this](const CallResult &result) {
        if (!succeeded(result))
            return;
        auto ids = std::make_shared<QStringList>();
        for (const QJsonValue &image : dataOf(result.response.body).toArray()) {
            const QString id = textOf(image.toObject().value(QLatin1String("id")));
            if (!id.isEmpty())
                ids->append(id);
        }
        if (!ids->isEmpty())
            deleteNextAlbumImage(ids, 0);
    });
}

void ApiV3Account::deleteNextAlbumImage(std::shared_ptr<QStringList> ids, int next) {
    const int total = int(ids->size());
    if (next == total) {
        emit notice(Notice::Information, QString(),
                    QStringLiteral("All images in the album have been deleted"));
        return;
    }
    emit emptyingProgress(total, next + 1);
    startCall("DELETE", "/3/image/" + formValue(ids->at(next)), {},
              [this, ids, next](const CallResult &result) {
                  if (result.response.status == 200) {
                      m_account.imageCount = qMax(0, m_account.imageCount - 1);
                      emit accountChanged();
                  }
                  deleteNextAlbumImage(ids, next + 1);
              });
}

void ApiV3Account::openSelectedAlbum() {
    if (m_selectedAlbum <= 0 || !openBrowser)
        return;
    QUrl url = m_config.webUrl;
    url.setPath(QStringLiteral("/a/") + QString::fromLatin1(formValue(m_albums.at(m_selectedAlbum - 1).id)),
                QUrl::TolerantMode);
    openBrowser(url);
}

void ApiV3Account::openAccountPage() {
    if (!openBrowser || m_account.url.isEmpty())
        return;
    QUrl url = m_config.webUrl;
    url.setPath(QStringLiteral("/user/") + QString::fromLatin1(formValue(m_account.url)), QUrl::TolerantMode);
    openBrowser(url);
}

// ---------------------------------------------------------------------------------------------------------
// The account upload

void ApiV3Account::uploadPicture(const QString &path, const QByteArray &bytes, const QString &type,
                                 StatusLine &status, UploadProgress &progress,
                                 std::function<void(const UploadOutcome &)> done) {
    auto upload = std::make_shared<Upload>();
    upload->path = path;
    upload->bytes = bytes;
    upload->type = type;
    upload->status = &status;
    upload->progress = &progress;
    upload->done = std::move(done);
    if (m_selectedAlbum > 0)
        upload->albumId = m_albums.at(m_selectedAlbum - 1).id;
    m_activeUpload = upload;
    QTimer::singleShot(0, this, [this, upload] { withFreshToken(sendOnceRefreshed(upload)); });
}

// What an upload does once its token has been refreshed: it goes out, or it ends unsent (a login that ended
// waits for a new one; a refresh that failed is a failed send).
ApiV3Account::RefreshWaiter ApiV3Account::sendOnceRefreshed(const std::shared_ptr<Upload> &upload) {
    return [this, upload](Refresh outcome, const QString &reason) {
        if (outcome == Refresh::Done) {
            sendUpload(upload);
            return;
        }
        UploadOutcome ended;
        ended.error = outcome == Refresh::LoginEnded ? UploadError::LoginNeeded : UploadError::Network;
        if (outcome == Refresh::Failed)
            ended.message = QStringLiteral("Send Error: ") + reason;
        endUpload(upload, ended);
    };
}

void ApiV3Account::sendUpload(const std::shared_ptr<Upload> &upload) {
    if (upload->aborted) {
        UploadOutcome ended;
        ended.error = UploadError::Cancelled;
        endUpload(upload, ended);
        return;
    }
    auto *uploader = new ApiV3Upload(m_config, this);
    upload->usedToken = m_destinations.stored().imgur.accessToken;
    uploader->setCredentials({m_destinations.effective().imgur.clientId, upload->usedToken});
    uploader->setAlbum(upload->filingFailure.isEmpty() ? upload->albumId : QString());
    m_upload = uploader;
    connect(uploader, &ApiV3Upload::finished, this, [this, uploader, upload](const UploadOutcome &outcome) {
        uploader->deleteLater();
        if (m_upload == uploader)
            m_upload = nullptr;
        if (uploader->remaining() >= 0 || !outcome.notices.isEmpty()) {
            m_limits.remaining = uploader->remaining();
            m_limits.reset = uploader->reset();
            m_limits.notices = outcome.notices;
            m_account.rateRemaining = qint32(qMin<qint64>(uploader->remaining(), 2147483647));
        }
        logLine(QStringLiteral("POST /3/image: ") +
                (outcome.ok() ? QStringLiteral("sent") : outcome.message));
        onUploadFinished(upload, outcome);
    });
    uploader->start(upload->path, upload->bytes, upload->type, *upload->status, *upload->progress);
}

void ApiV3Account::onUploadFinished(const std::shared_ptr<Upload> &upload, const UploadOutcome &outcome) {
    if (outcome.error == UploadError::LoginNeeded) {
        if (upload->repeated) {
            // A fresh token refused as well: the service refuses this picture, not the login.
            UploadOutcome refused = outcome;
            refused.error = UploadError::Rejected;
            endUpload(upload, refused);
            return;
        }
        upload->repeated = true;
        refreshAfterRefusal(upload->usedToken, sendOnceRefreshed(upload));
        return;
    }
    // The chosen album is gone (deleted on the web site): the picture goes up without it.
    const bool albumRefused = outcome.error == UploadError::Rejected && !upload->albumId.isEmpty() &&
                              upload->filingFailure.isEmpty() &&
                              outcome.message.contains(QLatin1String("album"), Qt::CaseInsensitive) &&
                              outcome.message.contains(upload->albumId);
    if (albumRefused) {
        upload->filingFailure = outcome.message.mid(outcome.message.indexOf(QLatin1String(": ")) + 2);
        sendUpload(upload);
        return;
    }
    if (outcome.ok()) {
        emit imageUploaded(outcome.image.hash);
        ++m_account.imageCount;
        emit accountChanged();
        if (!upload->filingFailure.isEmpty()) {
            emit notice(Notice::Error, QStringLiteral("Imgur API Error"), upload->filingFailure);
            emit filingFailed(outcome.image.hash, upload->filingFailure);
        }
    }
    endUpload(upload, outcome);
}

void ApiV3Account::endUpload(const std::shared_ptr<Upload> &upload, const UploadOutcome &outcome) {
    if (m_activeUpload == upload)
        m_activeUpload.reset();
    if (upload->done)
        upload->done(outcome);
}

void ApiV3Account::abortUpload() {
    if (m_upload)
        m_upload->abort();
    else if (m_activeUpload)
        m_activeUpload->aborted = true;
}
