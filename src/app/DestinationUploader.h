// Sends each picture that goes up without an account to the API chosen when its upload starts.
#pragma once

#include "app/UploadDriver.h"

#include <functional>

// Routes the uploads without an account between the image service's old API and its current API, as the
// destination chosen at each start says, so a choice made in the settings counts from the next picture.
class DestinationUploader : public PictureUploader {
    Q_OBJECT

public:
    DestinationUploader(PictureUploader &apiV2, PictureUploader &apiV3, std::function<bool()> usesApiV3,
                        QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;

private:
    PictureUploader &m_apiV2;
    PictureUploader &m_apiV3;
    std::function<bool()> m_usesApiV3;
    PictureUploader *m_sending = nullptr;
};
