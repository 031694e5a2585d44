#include "app/AnonymousUploader.h"

#include "service/AnonymousUpload.h"

AnonymousUploader::AnonymousUploader(const ServiceConfig &config)
    : m_config(config), m_client(anonymousClientSettings(config)) {
    const auto abortIfRequested = [this] {
        if (m_abortRequested)
            m_client.abort();
    };
    QObject::connect(&m_client, &HttpClient::bodySent, &m_client, abortIfRequested);
    QObject::connect(&m_client, &HttpClient::headersReceived, &m_client, abortIfRequested);
}

UploadOutcome AnonymousUploader::upload(const PendingUpload &entry, StatusLine &status,
                                        UploadProgress &progress) {
    m_abortRequested = false;
    return uploadAnonymously(m_client, m_config, entry.path, entry.bytes, entry.type, status, progress);
}

void AnonymousUploader::abort() {
    m_abortRequested = true;
    m_client.abort();
}
