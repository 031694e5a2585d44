// Carries out the user's account on the image service: the login, account uploads, album and picture calls.
#pragma once

#include "service/AccountData.h"
#include "service/AnonymousUpload.h"
#include "service/OAuthClient.h"
#include "service/ServiceConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class Prompter;
class SettingsStore;
class StatusLine;

// The user's account on the image service: the PIN login, the stored login, uploads into the account and
// the account, album and picture calls. Every call is signed by a fresh OAuthClient; asynchronous answers
// end in one handler that updates the state here and tells the windows through signals. The album chooser's
// list and choice live here too: entry 0 is "-No Album-", entry i the album albums()[i - 1].
class AccountService : public QObject {
    Q_OBJECT

public:
    // The request tags of the calls.
    enum Tag {
        LoginTag = 1,
        AccountTag = 2,
        AlbumsTag = 3,
        ImagesCountTag = 5,
        CreateAlbumTag = 10,
        DeleteAlbumTag = 11,
        UploadTag = 12,
        DeleteImageTag = 13,
        AddToAlbumTag = 15,
        EmptyAlbumTag = 20,
    };

    AccountService(const ServiceConfig &config, SettingsStore &settings, Prompter &prompter,
                   QObject *parent = nullptr);
    ~AccountService() override;

    // Opens a page in the browser (the authorisation page, albums, the account).
    std::function<void(const QUrl &)> openBrowser;
    // The diagnostic log: when diagnosticMode() holds, clients write their log through diagnosticLine.
    std::function<bool()> diagnosticMode;
    std::function<void(const QString &)> diagnosticLine;

    bool loggedIn() const;
    const AccountData &accountData() const { return m_account; }
    AccountLabels labels() const { return accountLabels(m_account); }
    const QList<AlbumInfo> &albums() const { return m_albums; }
    int selectedAlbum() const { return m_selectedAlbum; }
    // The chooser's text: the album's title, or "-No Album-".
    QString selectedAlbumTitle() const;
    void selectAlbum(int index);
    int callsInFlight() const { return m_callsInFlight; }

    // The album and account name kept from the last run; read once at start-up.
    void restoreFromSettings();
    // Keeps the chosen album and the account's name in the settings for the next run.
    void storeToSettings();

    void startLogin();
    // Sends the PIN of the login whose client the PIN window holds.
    void continueLogin(OAuthClient *client, const QString &pin);
    void logout();
    // At start-up: a stored login is shown and its account data requested; an incomplete one is dropped.
    void restoreLogin();

    void requestAccount();
    void requestAlbums();
    void requestImagesCount();
    void createAlbum(const QString &title);
    void deleteAlbum(const QString &id);
    void deleteImage(const QString &hash);
    void addImageToAlbum(const QString &hash, const QString &albumId);
    // Deletes every picture of the album, one request after the other, while events keep running.
    void deleteAlbumImages(const QString &albumId);
    // Opens the page of the chosen album, or of the account.
    void openSelectedAlbum();
    void openAccountPage();

    // Without a user to answer (the command line), a login the service refuses ends the login without the
    // offer to log in again.
    void setInteractive(bool interactive) { m_interactive = interactive; }

    // Sends a prepared picture into the account (and, after it, into the chosen album). A login the service
    // refuses ends as UploadError::LoginNeeded.
    UploadOutcome uploadPicture(const QString &path, const QByteArray &bytes, const QString &type,
                                StatusLine &status, UploadProgress &progress);
    // Ends the account upload under way; also when it has not started its request yet.
    void abortUpload();

signals:
    // Logged in: "Login successful" and Logout enabled; otherwise the login is needed.
    void loginStateShown(bool loggedIn);
    void accountControlsEnabled(bool enabled);
    void accountChanged();
    void albumsChanged();
    void deleteButtonEnabled(bool enabled);
    void balloonRequested(const QString &title, const QString &text, int icon);
    // The request token has arrived: a PIN window should take the client (and own it).
    void pinRequested(OAuthClient *client);
    // The PIN of this login was not accepted; its window stays open for another try.
    void pinRejected(OAuthClient *client);
    void loginCompleted(OAuthClient *client);
    // The picture with this hash went into the account but not into the chosen album.
    void filingFailed(const QString &imageHash, const QString &reason);
    // Progress of deleting an album's pictures.
    void emptyingProgress(int maximum, int position);
    // No asynchronous call is under way any more.
    void callsFinished();

private:
    OAuthClient *newClient(int tag);
    QUrl apiUrl(const QString &path) const;
    OAuthClient *callAsync(int tag, const QByteArray &method, const QString &path,
                           const QByteArray &data = {});
    void onClientFinished(OAuthClient *client);
    // Handles a finished call; false when it failed.
    bool handleAnswer(OAuthClient *client);
    void handleFailure(OAuthClient *client);
    void handleLogin(OAuthClient *client);
    void applyAlbums(const QList<AlbumInfo> &albums);
    void offerLoginAgain();
    void release(OAuthClient *client);

    const ServiceConfig m_config;
    SettingsStore &m_settings;
    Prompter &m_prompter;
    AccountData m_account;
    QList<AlbumInfo> m_albums;
    int m_selectedAlbum = 0;
    std::optional<QString> m_pendingSelection;
    int m_callsInFlight = 0;
    bool m_offeringLogin = false;
    bool m_interactive = true;
    QPointer<OAuthClient> m_uploadClient;
    bool m_abortRequested = false;
};
