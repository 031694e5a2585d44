#pragma once

#include "UploadDriver.h"

class AccountService;
class SettingsStore;

// Uploads into the account while a login is active (the "sAuth" setting), anonymously otherwise.
class LoginAwareUploader : public PictureUploader {
public:
    LoginAwareUploader(PictureUploader &anonymous, AccountService &account, const SettingsStore &settings)
        : m_anonymous(anonymous), m_account(account), m_settings(settings) {}

    UploadOutcome upload(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;

private:
    PictureUploader &m_anonymous;
    AccountService &m_account;
    const SettingsStore &m_settings;
};
