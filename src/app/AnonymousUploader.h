#pragma once

#include "HttpClient.h"
#include "ServiceConfig.h"
#include "UploadDriver.h"

// Uploads without an account on the main window's HTTP client; Cancel aborts its request.
class TAnonymousUploader : public PictureUploader {
public:
    explicit TAnonymousUploader(const ServiceConfig &config);

    UploadOutcome Upload(const TPicUpload &entry, StatusLine &status, UploadProgress &progress) override;
    void Abort() override;

private:
    ServiceConfig fConfig;
    HttpClient HttpCli1;
    // Cancel can arrive while the upload is being set up (the progress bar repaints), before the request
    // runs; it then ends the request as soon as that starts.
    bool fAbortRequested = false;
};
