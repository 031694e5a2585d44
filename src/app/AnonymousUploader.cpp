#include "AnonymousUploader.h"

#include "UploadImgur.h"

TAnonymousUploader::TAnonymousUploader(const ServiceConfig &config)
    : fConfig(config), HttpCli1(AnonymousClientSettings(config)) {
    const auto abortIfRequested = [this] {
        if (fAbortRequested)
            HttpCli1.Abort();
    };
    QObject::connect(&HttpCli1, &HttpClient::bodySent, &HttpCli1, abortIfRequested);
    QObject::connect(&HttpCli1, &HttpClient::headersReceived, &HttpCli1, abortIfRequested);
}

UploadOutcome TAnonymousUploader::Upload(const TPicUpload &entry, StatusLine &status,
                                         UploadProgress &progress) {
    fAbortRequested = false;
    return UploadAnonymous(HttpCli1, fConfig, entry.fPath, entry.fMemory, entry.fType, status, progress);
}

void TAnonymousUploader::Abort() {
    fAbortRequested = true;
    HttpCli1.Abort();
}
