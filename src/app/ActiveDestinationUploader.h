// Sends each picture to the destination active when its upload starts: the image service or a custom
// uploader.
#pragma once

#include "app/UploadDriver.h"
#include "service/CustomUpload.h"
#include "service/Destinations.h"

#include <functional>

// Routes the queue's uploads by the active destination, read as each upload starts, so that a choice made
// in the settings counts from the next picture. While a custom uploader is active nothing is meant for the
// account: pictures go to the uploader's host whatever login there is. An active name that is no longer in
// the list fails the upload with a message saying so.
class ActiveDestinationUploader : public PictureUploader {
    Q_OBJECT

public:
    ActiveDestinationUploader(PictureUploader &imageService,
                              std::function<DestinationSettings()> destinations, QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    bool queuesForAccount() const override;
    bool canSend(const PendingUpload &entry) const override;

private:
    bool customActive() const;

    PictureUploader &m_imageService;
    std::function<DestinationSettings()> m_destinations;
    CustomUpload m_custom;
    QObject *m_sending = nullptr;
};
