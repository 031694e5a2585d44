// Carries out the user's account on the image service: the login, account uploads, album and picture calls.
#pragma once

#include "service/Account.h"
#include "service/AccountData.h"
#include "service/AnonymousUpload.h"
#include "service/OAuthClient.h"
#include "service/ServiceConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Prompter;
class SettingsStore;
class StatusLine;

// The user's account on the image service: the PIN login, the stored login, uploads into the account and
// the account, album and picture calls. Every call is signed by a fresh OAuthClient and starts with the
// function that handles its answer, which updates the state here and says through signals what happened;
// the windows decide what to show. The album chooser's list and choice live here too: entry 0 is
// "-No Album-", entry i the album albums()[i - 1].
class AccountService : public Account {
    Q_OBJECT

public:
    AccountService(const ServiceConfig &config, SettingsStore &settings, Prompter &prompter,
                   QObject *parent = nullptr);
    ~AccountService() override;

    bool loggedIn() const override;
    const AccountData &accountData() const override { return m_account; }
    AccountLabels labels() const override { return accountLabels(m_account); }
    const QList<AlbumInfo> &albums() const override { return m_albums; }
    int selectedAlbum() const override { return m_selectedAlbum; }
    // The chooser's text: the album's title, or "-No Album-".
    QString selectedAlbumTitle() const override;
    void selectAlbum(int index) override;
    int callsInFlight() const override { return m_callsInFlight; }

    // The album and account name kept from the last run; read once at start-up.
    void restoreFromSettings() override;
    // Keeps the chosen album and the account's name in the settings for the next run.
    void storeToSettings() override;

    void startLogin() override;
    // Sends the PIN of the login whose client the PIN window holds.
    void continueLogin(OAuthClient *client, const QString &pin);
    void logout() override;
    // At start-up: a stored login is shown and its account data requested; an incomplete one is dropped.
    void restoreLogin() override;

    void requestAccount() override;
    void requestAlbums();
    void requestImagesCount();
    void createAlbum(const QString &title) override;
    void deleteAlbum(const QString &id) override;
    void deleteImage(const QString &hash) override;
    void addImageToAlbum(const QString &hash, const QString &albumId);
    bool canEmptyAlbums() const override { return true; }
    // Deletes every picture of the album, one request after the other: each delete starts from the answer
    // of the one before. Destroying the service ends the chain.
    void deleteAlbumImages(const QString &albumId) override;
    // Opens the page of the chosen album, or of the account.
    void openSelectedAlbum() override;
    void openAccountPage() override;

    // Without a user to answer (the command line), a login the service refuses ends the login without the
    // offer to log in again.

    // Starts sending a prepared picture into the account (and, after it, into the chosen album); done hears
    // how it ended, also when it was aborted. status and progress hear of the upload until then. A login the
    // service refuses ends as UploadError::LoginNeeded.
    void uploadPicture(const QString &path, const QByteArray &bytes, const QString &type, StatusLine &status,
                       UploadProgress &progress, std::function<void(const UploadOutcome &)> done) override;
    // Ends the account upload under way.
    void abortUpload() override;

signals:
    // The request token has arrived: a PIN window should take the client (and own it).
    void pinRequested(OAuthClient *client);
    // The PIN of this login was not accepted; its window stays open for another try.
    void pinRejected(OAuthClient *client);
    void loginCompleted(OAuthClient *client);

private:
    // What a call does once its request has ended, whatever the outcome; the client is released after it.
    using Continuation = std::function<void(OAuthClient &client)>;
    // Reports a call's failure; given the reason in the user's words before the failure is shown.
    using FailureNote = std::function<void(const QString &reason)>;

    OAuthClient *newClient();
    QUrl apiUrl(const QString &path) const;
    // Starts a signed call whose answer goes to then.
    void startCall(const QByteArray &method, const QString &path, const QByteArray &data, Continuation then,
                   bool utf8Answer = false);
    void callEnded();
    // True when the call succeeded (its rate limits are taken). Otherwise the failure is handled: a login
    // the service refuses ends, with the offer of a new one; any other failure is told to failed and shown.
    bool succeeded(const OAuthClient &client, const FailureNote &failed = {});
    void onLoginAnswer(OAuthClient *client);
    void onLoginFailed(OAuthClient *client);
    void onAccountAnswer(OAuthClient &client);
    void onAlbumsAnswer(OAuthClient &client);
    void onImagesCountAnswer(OAuthClient &client);
    void onAlbumCreated(OAuthClient &client);
    void onAlbumDeleted(OAuthClient &client);
    // The upload's answer: true when it holds the new picture's links.
    std::optional<ImageInfo> takeUploadAnswer(const OAuthClient &client);
    struct Emptying;
    void deleteNextImage(const std::shared_ptr<Emptying> &emptying);
    void applyAlbums(const QList<AlbumInfo> &albums);
    void offerLoginAgain();
    void release(OAuthClient *client);
    UploadOutcome uploadOutcome(OAuthClient *client, UploadProgress &progress);

    const ServiceConfig m_config;
    SettingsStore &m_settings;
    Prompter &m_prompter;
    AccountData m_account;
    QList<AlbumInfo> m_albums;
    int m_selectedAlbum = 0;
    std::optional<QString> m_pendingSelection;
    int m_callsInFlight = 0;
    QPointer<OAuthClient> m_uploadClient;
};
