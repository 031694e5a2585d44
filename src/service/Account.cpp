/*
 * Implements the shared parts of Account: reading and writing the kept album choice in the
 * settings, and the deferred offer to log in again.
 */
#include "service/Account.h"

#include "platform/Prompter.h"
#include "service/TextHelpers.h"
#include "settings/SettingsStore.h"

#include <QPointer>
#include <QTimer>

QList<AlbumInfo> Account::keptAlbumChoice(const SettingsStore &settings) {
    const QString id = settings.value(StringSetting::LastAlbumId);
    if (id.isEmpty())
        return {};
    AlbumInfo album;
    album.id = id;
    // The title is stored HTML-escaped and decoded again on reading.
    album.title = decodeXmlEntities(settings.value(StringSetting::LastAlbum));
    return {album};
}

void Account::keepAlbumChoice(SettingsStore &settings, const QString &title, const QString &albumId,
                              const QString &accountName) {
    settings.setValue(StringSetting::LastAlbum, title.toHtmlEscaped());
    settings.setValue(StringSetting::LastAlbumId, albumId);
    settings.setValue(StringSetting::LastAccountName, accountName);
}

void Account::askToLogInAgain(Prompter &prompter) {
    if (m_offeringLogin || !m_interactive)
        return;
    m_offeringLogin = true;
    // The zero-delay timer asks only after control returns to the event loop. m_offeringLogin
    // stays true until the answer comes, so calls made meanwhile ask nothing. The prompter is
    // captured by reference and must outlive the question.
    QTimer::singleShot(0, this, [this, &prompter] {
        const QPointer<Account> alive(this);
        // The QPointer lets an answer that comes after the account is gone do nothing.
        prompter.ask(QStringLiteral("The Imgur login has expired. Log in again?"), [alive](bool again) {
            if (!alive)
                return;
            alive->m_offeringLogin = false;
            if (again)
                alive->startLogin();
        });
    });
}
