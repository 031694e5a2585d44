// Declares what the windows and the upload queue ask of the user's account, whichever API it speaks.
#pragma once

#include "service/AccountData.h"
#include "service/AnonymousUpload.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class Prompter;
class SettingsStore;
class StatusLine;

// The user's account on the image service as the windows and the queue use it: the login, the account's data,
// its albums and pictures, and uploads into it. Calls answer through the signals. The album chooser's list
// and choice live here: entry 0 is "-No Album-", entry i the album albums()[i - 1]. How a login is carried
// out (the PIN window's side of it) belongs to each API's account.
class Account : public QObject {
    Q_OBJECT

public:
    // How a notice for the user is meant.
    enum class Notice { Information, Warning, Error };
    Q_ENUM(Notice)

    using QObject::QObject;

    // Opens a page in the browser (the authorisation page, albums, the account).
    std::function<void(const QUrl &)> openBrowser;
    // The diagnostic log: when diagnosticMode() holds, the account writes its log through diagnosticLine.
    std::function<bool()> diagnosticMode;
    std::function<void(const QString &)> diagnosticLine;

    virtual bool loggedIn() const = 0;
    virtual const AccountData &accountData() const = 0;
    virtual AccountLabels labels() const = 0;
    virtual const QList<AlbumInfo> &albums() const = 0;
    virtual int selectedAlbum() const = 0;
    // The chooser's text: the album's title, or "-No Album-".
    virtual QString selectedAlbumTitle() const = 0;
    virtual void selectAlbum(int index) = 0;
    virtual int callsInFlight() const = 0;

    // The album and account name kept from the last run; read once at start-up.
    virtual void restoreFromSettings() = 0;
    // Keeps the chosen album and the account's name in the settings for the next run.
    virtual void storeToSettings() = 0;

    // Starts a login; the PIN window follows when it can go on.
    virtual void startLogin() = 0;
    virtual void logout() = 0;
    // At start-up: a stored login is shown and its account data requested.
    virtual void restoreLogin() = 0;

    virtual void requestAccount() = 0;
    virtual void createAlbum(const QString &title) = 0;
    virtual void deleteAlbum(const QString &id) = 0;
    virtual void deleteImage(const QString &hash) = 0;
    // Whether deleteAlbumImages() can empty an album.
    virtual bool canEmptyAlbums() const { return false; }
    virtual void deleteAlbumImages(const QString &albumId) { Q_UNUSED(albumId) }
    // Opens the page of the chosen album, or of the account.
    virtual void openSelectedAlbum() = 0;
    virtual void openAccountPage() = 0;

    // Without a user to answer (the command line), a login the service refuses ends without the offer to log
    // in again.
    void setInteractive(bool interactive) { m_interactive = interactive; }

    // Starts sending a prepared picture into the account and the chosen album; done hears how it ended, also
    // when it was aborted. A login that cannot be used ends it as UploadError::LoginNeeded, unsent.
    virtual void uploadPicture(const QString &path, const QByteArray &bytes, const QString &type,
                               StatusLine &status, UploadProgress &progress,
                               std::function<void(const UploadOutcome &)> done) = 0;
    // Ends the account upload under way.
    virtual void abortUpload() = 0;

protected:
    // Asks "Log in again?" once the answer that found the login expired has been handled, without a modal
    // loop (the call that found it, an upload, ends meanwhile); Yes starts a login. One question at a time,
    // and none where nobody can answer.
    void askToLogInAgain(Prompter &prompter);
    // The album chooser's list as the last run kept it (LastAlbum, LastAlbumId): the chosen album alone, or
    // nothing.
    static QList<AlbumInfo> keptAlbumChoice(const SettingsStore &settings);
    // Keeps the chosen album and the account's name (LastAlbum, LastAlbumId, LastAccountName). The title is
    // kept with "<" and "&" escaped, as the service wrote it, so it always fits the settings file.
    static void keepAlbumChoice(SettingsStore &settings, const QString &title, const QString &albumId,
                                const QString &accountName);

private:
    bool m_offeringLogin = false;
    bool m_interactive = true;

signals:
    // The login is there (a login completed, or a stored one restored) or gone (logout, refused, failed).
    void loginChanged(bool loggedIn);
    void accountChanged();
    void albumsChanged();
    // The picture with this hash went into the account.
    void imageUploaded(const QString &hash);
    // The picture with this hash was deleted from the account, or the service did not delete it.
    void imageDeleted(const QString &hash);
    void imageDeletionFailed(const QString &hash);
    // Something the user should know: a call's success or why it failed.
    void notice(Account::Notice kind, const QString &title, const QString &text);
    // The picture with this hash went into the account but not into the chosen album.
    void filingFailed(const QString &imageHash, const QString &reason);
    // Progress of deleting an album's pictures.
    void emptyingProgress(int maximum, int position);
    // No asynchronous call is under way any more.
    void callsFinished();
};
