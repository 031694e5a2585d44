#include "app/DestinationUploader.h"

#include "app/PendingUpload.h"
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

bool DestinationUploader::usesApiV3() const {
    return m_usesApiV3 && m_usesApiV3();
}

// The account takes what is queued for it, and every picture while its login is active; the rest goes to the
// API chosen.
PictureUploader &DestinationUploader::chosen(const PendingUpload &entry) const {
    if (entry.forAccount || m_apiV2.queuesForAccount() || !usesApiV3())
        return m_apiV2;
    return m_apiV3;
}

void DestinationUploader::start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) {
    m_sending = &chosen(entry);
    m_sending->start(entry, status, progress);
}

void DestinationUploader::abort() {
    if (m_sending)
        m_sending->abort();
}

bool DestinationUploader::queuesForAccount() const {
    return m_apiV2.queuesForAccount();
}

bool DestinationUploader::canSend(const PendingUpload &entry) const {
    return chosen(entry).canSend(entry);
}
