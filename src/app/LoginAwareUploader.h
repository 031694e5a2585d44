// Uploads into the account while logged in, else anonymously, but never a picture meant for the account.
#pragma once

#include "app/UploadDriver.h"

class AccountService;
class SettingsStore;

// Uploads into the account while a login is active (the "sAuth" setting), anonymously otherwise. A picture
// queued while a login was active is never sent anonymously: without a login it is not sent at all.
class LoginAwareUploader : public PictureUploader {
    Q_OBJECT

public:
    LoginAwareUploader(PictureUploader &anonymous, AccountService &account, const SettingsStore &settings,
                       QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    bool queuesForAccount() const override { return loggedIn(); }
    bool canSend(const PendingUpload &entry) const override;

private:
    bool loggedIn() const;

    PictureUploader &m_anonymous;
    AccountService &m_account;
    const SettingsStore &m_settings;
};
