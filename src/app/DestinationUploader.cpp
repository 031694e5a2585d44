#include "app/DestinationUploader.h"

#include "service/AnonymousUpload.h"

DestinationUploader::DestinationUploader(PictureUploader &apiV2, PictureUploader &apiV3,
                                         std::function<bool()> usesApiV3, QObject *parent)
    : PictureUploader(parent), m_apiV2(apiV2), m_apiV3(apiV3), m_usesApiV3(std::move(usesApiV3)) {
    for (PictureUploader *uploader : {&m_apiV2, &m_apiV3}) {
        connect(uploader, &PictureUploader::finished, this, [this, uploader](const UploadOutcome &outcome) {
            if (m_sending != uploader)
                return;
            m_sending = nullptr;
            emit finished(outcome);
        });
    }
}

void DestinationUploader::start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) {
    m_sending = m_usesApiV3 && m_usesApiV3() ? &m_apiV3 : &m_apiV2;
    m_sending->start(entry, status, progress);
}

void DestinationUploader::abort() {
    if (m_sending)
        m_sending->abort();
}
