// Sends each queued picture to the upload destination chosen when its upload starts.
#pragma once

#include "app/UploadDriver.h"

#include <functional>

// Routes the queue's uploads between the image service's old API, which has the account, and its current API,
// as the destination chosen at each start says. While the account's login is active the pictures go into the
// account; a picture queued for it goes there or nowhere, whatever is chosen later.
class DestinationUploader : public PictureUploader {
    Q_OBJECT

public:
    DestinationUploader(PictureUploader &apiV2, PictureUploader &apiV3, std::function<bool()> usesApiV3,
                        QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    bool queuesForAccount() const override;
    bool canSend(const PendingUpload &entry) const override;

private:
    bool usesApiV3() const;
    PictureUploader &chosen(const PendingUpload &entry) const;

    PictureUploader &m_apiV2;
    PictureUploader &m_apiV3;
    std::function<bool()> m_usesApiV3;
    PictureUploader *m_sending = nullptr;
};
