#include "app/ApiV3Uploader.h"

#include "app/PendingUpload.h"

ApiV3Uploader::ApiV3Uploader(const ServiceConfig &config, std::function<ApiV3Credentials()> credentials,
                             QObject *parent)
    : PictureUploader(parent), m_upload(config), m_credentials(std::move(credentials)) {
    connect(&m_upload, &ApiV3Upload::finished, this, &PictureUploader::finished);
}

void ApiV3Uploader::start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) {
    if (m_credentials)
        m_upload.setCredentials(m_credentials());
    m_upload.start(entry.path, entry.bytes, entry.type, status, progress);
}

void ApiV3Uploader::abort() {
    m_upload.abort();
}
