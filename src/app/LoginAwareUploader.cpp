#include "LoginAwareUploader.h"

#include "AccountService.h"
#include "SettingsStore.h"

UploadOutcome LoginAwareUploader::upload(const PendingUpload &entry, StatusLine &status,
                                         UploadProgress &progress) {
    if (m_settings.boolSetting(QStringLiteral("sAuth")))
        return m_account.uploadPicture(entry.path, entry.bytes, entry.type, status, progress);
    return m_anonymous.upload(entry, status, progress);
}

void LoginAwareUploader::abort() {
    m_account.abortUpload();
    m_anonymous.abort();
}
