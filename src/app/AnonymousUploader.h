// Sends queued pictures to the image service without an account, on the main window's HTTP client.
#pragma once

#include "app/UploadDriver.h"
#include "service/AnonymousUpload.h"
#include "service/ServiceConfig.h"

// Uploads without an account on an HTTP client of its own; Cancel aborts its request.
class AnonymousUploader : public PictureUploader {
    Q_OBJECT

public:
    explicit AnonymousUploader(const ServiceConfig &config, QObject *parent = nullptr);

    void start(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;
    // The rate-limit values of the last answer.
    const AnonymousUpload &service() const { return m_upload; }

private:
    AnonymousUpload m_upload;
};
