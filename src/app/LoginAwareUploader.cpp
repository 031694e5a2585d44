#include "app/LoginAwareUploader.h"

#include "service/Account.h"

#include <QPointer>
#include <QTimer>

LoginAwareUploader::LoginAwareUploader(PictureUploader &anonymous, Account &account, QObject *parent)
    : PictureUploader(parent), m_anonymous(anonymous), m_account(account) {
    connect(&m_anonymous, &PictureUploader::finished, this, &PictureUploader::finished);
}

bool LoginAwareUploader::loggedIn() const {
    return m_account.loggedIn();
}

bool LoginAwareUploader::canSend(const PendingUpload &entry) const {
    return !entry.forAccount || loggedIn();
}

void LoginAwareUploader::start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) {
    if (loggedIn()) {
        const QPointer<LoginAwareUploader> alive(this);
        m_account.uploadPicture(entry.path, entry.bytes, entry.type, status, progress,
                                [alive](const UploadOutcome &outcome) {
                                    if (alive)
                                        emit alive->finished(outcome);
                                });
        return;
    }
    if (entry.forAccount) {
        // Reported from the event loop, as an upload's end always is.
        QTimer::singleShot(0, this, [this] {
            UploadOutcome notSent;
            notSent.error = UploadError::LoginNeeded;
            emit finished(notSent);
        });
        return;
    }
    m_anonymous.start(entry, status, progress);
}

void LoginAwareUploader::abort() {
    m_account.abortUpload();
    m_anonymous.abort();
}
