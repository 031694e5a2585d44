// Uploads into the account while logged in, else anonymously, but never a picture meant for the account.
#pragma once

#include "app/UploadDriver.h"

class Account;

// Uploads into the account while its login is active, anonymously otherwise. A picture
// queued while a login was active is never sent anonymously: without a login it is not sent at all.
class LoginAwareUploader : public PictureUploader {
    Q_OBJECT

public:
    LoginAwareUploader(PictureUploader &anonymous, Account &account, QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    bool queuesForAccount() const override { return loggedIn(); }
    bool canSend(const PendingUpload &entry) const override;

private:
    bool loggedIn() const;

    PictureUploader &m_anonymous;
    Account &m_account;
};
