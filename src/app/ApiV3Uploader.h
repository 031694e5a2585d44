// Sends queued pictures through the image service's current API with the keys the destinations give.
#pragma once

#include "app/UploadDriver.h"
#include "service/ApiV3Upload.h"

#include <functional>

// Uploads through the current API on an HTTP client of its own; the credentials are read as each upload
// starts, so a Client ID entered meanwhile counts for the next picture. Cancel aborts the request.
class ApiV3Uploader : public PictureUploader {
    Q_OBJECT

public:
    ApiV3Uploader(const ServiceConfig &config, std::function<ApiV3Credentials()> credentials,
                  QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    ApiV3Upload &service() { return m_upload; }

private:
    ApiV3Upload m_upload;
    std::function<ApiV3Credentials()> m_credentials;
};
