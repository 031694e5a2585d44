#include "app/AnonymousUploader.h"

AnonymousUploader::AnonymousUploader(const ServiceConfig &config, QObject *parent)
    : PictureUploader(parent), m_upload(config) {
    connect(&m_upload, &AnonymousUpload::finished, this, &PictureUploader::finished);
}

void AnonymousUploader::start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) {
    m_upload.start(entry.path, entry.bytes, entry.type, status, progress);
}

void AnonymousUploader::abort() {
    m_upload.abort();
}
