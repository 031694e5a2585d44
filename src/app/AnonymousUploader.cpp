#include "AnonymousUploader.h"

#include "UploadImgur.h"

TAnonymousUploader::TAnonymousUploader(const ServiceConfig &config)
    : fConfig(config), HttpCli1(AnonymousClientSettings(config)) {}

UploadOutcome TAnonymousUploader::Upload(const TPicUpload &entry, StatusLine &status,
                                         UploadProgress &progress) {
    return UploadAnonymous(HttpCli1, fConfig, entry.fPath, entry.fMemory, entry.fType, status, progress);
}
