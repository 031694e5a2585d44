// Carries out the user's account through the image service's JSON API: the OAuth 2 login, its refresh,
// account uploads, the account data, albums and picture deletes.
#pragma once

#include "service/Account.h"
#include "service/AccountData.h"
#include "service/AnonymousUpload.h"
#include "service/ApiV3Answer.h"
#include "service/HttpClient.h"
#include "service/ServiceConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiV3Upload;
class Destinations;
class Prompter;
class SettingsStore;
class StatusLine;

// The user's account on the image service, spoken to through its current API (version 3). The public shape
// is AccountService's where the meaning is the same, so that the windows bind to either.
//
// The login's tokens live in the Destinations' imgur member (saved through Destinations::save()), never in
// settings.xml and never in the diagnostic log. Every call runs on its own HttpClient with the access token
// as Bearer credentials, and continues in the function that handles its answer. A token that ends within a
// minute is refreshed before the call; a call answered 401 or 403 refreshes once and is sent again. Only a
// refresh the service refuses ends the login (and asks the user to log in again); calls waiting meanwhile
// share one refresh. The album chooser's list and choice live here too: entry 0 is "-No Album-", entry i the
// album albums()[i - 1]; the choice is kept in the settings' LastAlbum and LastAlbumId.
class ApiV3Account : public Account {
    Q_OBJECT

public:
    ApiV3Account(const ServiceConfig &config, SettingsStore &settings, Destinations &destinations,
                 Prompter &prompter, QObject *parent = nullptr);
    ~ApiV3Account() override;

    // A login is there: an access or a refresh token is stored.
    bool loggedIn() const override;
    const AccountData &accountData() const override { return m_account; }
    // The account's labels; credits are the remaining requests of the last answer and their reset.
    AccountLabels labels() const override;
    const QList<AlbumInfo> &albums() const override { return m_albums; }
    int selectedAlbum() const override { return m_selectedAlbum; }
    // The chooser's text: the album's title, or "-No Album-".
    QString selectedAlbumTitle() const override;
    void selectAlbum(int index) override;
    int callsInFlight() const override { return m_callsInFlight; }

    // The chosen album kept from the last run; read once at start-up.
    void restoreFromSettings() override;
    // Keeps the chosen album and the account's name in the settings for the next run.
    void storeToSettings() override;

    // The service's authorisation page for this application: responseType "pin" or "token".
    QUrl authorizationUrl(const QString &responseType = QStringLiteral("pin")) const;
    // Opens the authorisation page (loginStarted() follows), or, without a Client ID or Client secret, says
    // what is missing and where to enter it (notice) and returns false.
    bool beginLogin();
    void startLogin() override { beginLogin(); }
    // Takes what the user pasted from the authorisation: the PIN the page shows (the token request follows),
    // or the address the page led to, whose fragment holds the tokens. loginCompleted() or loginFailed()
    // follows, once the service has answered.
    void continueLogin(const QString &pastedText);
    // Ends the login: the tokens leave destinations.json, the albums are emptied.
    void logout() override;
    // At start-up: a stored login is shown and its account data requested (refreshed first when it ended).
    void restoreLogin() override;

    void requestAccount() override;
    void requestAlbums();
    void requestImagesCount();
    void createAlbum(const QString &title) override;
    void deleteAlbum(const QString &id) override;
    // Deletes a picture of the account by its id.
    void deleteImage(const QString &id) override;
    bool canEmptyAlbums() const override { return true; }
    // Deletes every picture of the album, one request after the other, each started from the answer of the
    // one before; the deletes go on whatever each one's answer. Destroying the account ends the chain.
    void deleteAlbumImages(const QString &albumId) override;
    // Opens the page of the chosen album, or of the account.
    void openSelectedAlbum() override;
    void openAccountPage() override;

    // Without a user to answer (the command line), a login that ends is not offered again.

    // Starts sending a prepared picture into the account and the chosen album; done hears how it ended, also
    // when it was aborted. status and progress hear of the upload until then. Without a usable login
    // (none, or its refresh refused) nothing is sent and it ends as UploadError::LoginNeeded. A chosen album
    // the service no longer knows: the picture goes up without it and filingFailed() tells.
    void uploadPicture(const QString &path, const QByteArray &bytes, const QString &type, StatusLine &status,
                       UploadProgress &progress, std::function<void(const UploadOutcome &)> done) override;
    // Ends the account upload under way.
    void abortUpload() override;

signals:
    // The authorisation page is open: a window should take the PIN or the address the user pastes.
    void loginStarted();
    // What the user pasted did not log in, and why; the window stays open for another try.
    void loginFailed(const QString &reason);
    void loginCompleted();

private:
    void deleteNextAlbumImage(std::shared_ptr<QStringList> ids, int next);
    // How a call ended: its answer, or no answer because the login is gone (loginLost) or could not be
    // refreshed (failure holds why).
    struct CallResult {
        HttpResponse response;
        bool loginLost = false;
        QString failure;
    };
    using Continuation = std::function<void(const CallResult &)>;
    enum class Refresh { Done, LoginEnded, Failed };
    using RefreshWaiter = std::function<void(Refresh, const QString &reason)>;
    struct Call;

    qint64 now() const;
    QUrl apiUrl(const QByteArray &pathAndQuery) const;
    HttpClient *newClient();
    void onAuthorizationPage(const HttpResponse &response);
    void sendLoginRequest(const HttpRequest &request, const QString &logName,
                          std::function<void(const HttpResponse &)> then);
    void logLine(const QString &line) const;
    // What is missing of the application's keys, and where to enter it; empty when nothing is.
    QString missingKeysMessage() const;

    void startCall(const QByteArray &method, const QByteArray &path, const QByteArray &form,
                   Continuation then);
    void sendCall(const std::shared_ptr<Call> &call);
    void finishCall(const std::shared_ptr<Call> &call, const CallResult &result);
    // Runs then once the access token is good for another minute (refreshed when it is not).
    void withFreshToken(RefreshWaiter then);
    // Refreshes the access token, unless the one that was refused (usedToken) has been replaced meanwhile.
    void refreshAfterRefusal(const QString &usedToken, RefreshWaiter then);
    void refreshToken(RefreshWaiter then);
    void onRefreshAnswer(const HttpResponse &response, quint64 generation);
    // Tells every call waiting for the refresh how it ended.
    void finishRefresh(Refresh outcome, const QString &reason);
    void requestTokens(const QByteArray &form);
    void onTokenAnswer(const HttpResponse &response);
    void completeLogin(const ApiV3Tokens &tokens);
    void applyTokens(const ApiV3Tokens &tokens);
    void saveDestinations();
    void clearLogin();
    // True when the call succeeded (its rate limits are taken); otherwise the failure is shown.
    bool succeeded(const CallResult &result, const std::function<void(const QString &)> &failed = {});
    void takeRateLimits(const HttpResponse &response);

    void onAccountAnswer(const CallResult &result);
    void requestAlbumPage(int page, std::shared_ptr<QList<AlbumInfo>> found);
    void applyAlbums(const QList<AlbumInfo> &albums);

    struct Upload;
    RefreshWaiter sendOnceRefreshed(const std::shared_ptr<Upload> &upload);
    void sendUpload(const std::shared_ptr<Upload> &upload);
    void onUploadFinished(const std::shared_ptr<Upload> &upload, const UploadOutcome &outcome);
    void endUpload(const std::shared_ptr<Upload> &upload, const UploadOutcome &outcome);

    const ServiceConfig m_config;
    SettingsStore &m_settings;
    Destinations &m_destinations;
    Prompter &m_prompter;
    AccountData m_account;
    ApiV3RateLimits m_limits;
    QList<AlbumInfo> m_albums;
    int m_selectedAlbum = 0;
    std::optional<QString> m_pendingSelection; // an album id
    int m_callsInFlight = 0;
    bool m_refreshing = false;
    std::vector<RefreshWaiter> m_refreshWaiters;
    quint64 m_loginGeneration = 0;          // changes with each login and logout
    QPointer<ApiV3Upload> m_upload;         // the request of the upload under way
    std::shared_ptr<Upload> m_activeUpload; // the upload under way, also while it waits for a refresh
};
