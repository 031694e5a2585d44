#include "app/LoginAwareUploader.h"

#include "service/AccountService.h"
#include "settings/SettingsStore.h"

bool LoginAwareUploader::loggedIn() const {
    return m_settings.boolSetting(QStringLiteral("sAuth"));
}

bool LoginAwareUploader::canSend(const PendingUpload &entry) const {
    return !entry.forAccount || loggedIn();
}

UploadOutcome LoginAwareUploader::upload(const PendingUpload &entry, StatusLine &status,
                                         UploadProgress &progress) {
    if (loggedIn())
        return m_account.uploadPicture(entry.path, entry.bytes, entry.type, status, progress);
    if (entry.forAccount) {
        UploadOutcome notSent;
        notSent.error = UploadError::LoginNeeded;
        return notSent;
    }
    return m_anonymous.upload(entry, status, progress);
}

void LoginAwareUploader::abort() {
    m_account.abortUpload();
    m_anonymous.abort();
}
