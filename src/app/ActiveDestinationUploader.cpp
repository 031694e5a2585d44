#include "app/ActiveDestinationUploader.h"

#include "app/PendingUpload.h"
#include "service/CustomUploaderList.h"

#include <QMetaObject>

ActiveDestinationUploader::ActiveDestinationUploader(PictureUploader &imageService,
                                                     std::function<DestinationSettings()> destinations,
                                                     QObject *parent)
    : PictureUploader(parent), m_imageService(imageService), m_destinations(std::move(destinations)) {
    connect(&m_imageService, &PictureUploader::finished, this, [this](const UploadOutcome &outcome) {
        if (m_sending != &m_imageService)
            return;
        m_sending = nullptr;
        emit finished(outcome);
    });
    connect(&m_custom, &CustomUpload::finished, this, [this](UploadOutcome outcome) {
        if (m_sending != &m_custom)
            return;
        m_sending = nullptr;
        outcome.image.viaCustomUploader = true;
        emit finished(outcome);
    });
}

bool ActiveDestinationUploader::customActive() const {
    return customUploaderActive(m_destinations());
}

void ActiveDestinationUploader::start(const PendingUpload &entry, StatusLine &status,
                                      UploadProgress &progress) {
    const DestinationSettings destinations = m_destinations();
    if (!customUploaderActive(destinations)) {
        m_sending = &m_imageService;
        m_imageService.start(entry, status, progress);
        return;
    }
    m_sending = &m_custom;
    if (const auto uploader = activeCustomUploader(destinations)) {
        m_custom.start(*uploader, entry.path, entry.bytes, entry.type, status, progress);
        return;
    }
    UploadOutcome outcome;
    outcome.error = UploadError::Rejected;
    outcome.message =
        QStringLiteral("The upload destination \"%1\" is not in the list of uploaders any more; "
                       "choose one in Settings, \"Upload destination\".")
            .arg(destinations.active);
    // As after a request, the outcome comes once the caller's start() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            if (m_sending != &m_custom)
                return;
            m_sending = nullptr;
            emit finished(outcome);
        },
        Qt::QueuedConnection);
}

void ActiveDestinationUploader::abort() {
    if (m_sending == &m_imageService)
        m_imageService.abort();
    else if (m_sending == &m_custom)
        m_custom.abort();
}

bool ActiveDestinationUploader::queuesForAccount() const {
    return !customActive() && m_imageService.queuesForAccount();
}

bool ActiveDestinationUploader::canSend(const PendingUpload &entry) const {
    return customActive() || m_imageService.canSend(entry);
}
