// Sends queued pictures to the image service without an account, on the main window's HTTP client.
#pragma once

#include "app/UploadDriver.h"
#include "service/HttpClient.h"
#include "service/ServiceConfig.h"

// Uploads without an account on the main window's HTTP client; Cancel aborts its request.
class AnonymousUploader : public PictureUploader {
public:
    explicit AnonymousUploader(const ServiceConfig &config);

    UploadOutcome upload(const PendingUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void abort() override;

private:
    ServiceConfig m_config;
    HttpClient m_client;
    // Cancel can arrive while the upload is being set up (the progress bar repaints), before the request
    // runs; it then ends the request as soon as that starts.
    bool m_abortRequested = false;
};
