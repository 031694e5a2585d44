// Uploads a picture without an account and reports how the upload ended.
#pragma once

#include "service/HttpClient.h"
#include "service/ImageInfo.h"
#include "service/ServiceConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class StatusLine;

// How an upload ended. LoginNeeded: the picture is meant for the account and no valid login is there to
// send it with; it was not sent anywhere.
enum class UploadError {
    None,
    Network,
    TimedOut,
    Rejected,
    RateLimited,
    Maintenance,
    Cancelled,
    LoginNeeded
};

struct UploadOutcome {
    UploadError error = UploadError::None;
    // For the user when the upload failed ("Send Error: ...", the service's text); may be empty.
    QString message;
    // Messages to show even though the upload goes on (a rate-limit value that is no number).
    QStringList notices;
    QString slotsLabel; // the anonymous slots label, when the answer gave one
    ImageLinks links;   // the links read from the answer

    bool ok() const { return error == UploadError::None; }
};

// Progress of the request body, for the progress bar and the taskbar.
class UploadProgress {
public:
    virtual ~UploadProgress() = default;
    virtual void uploadStarted(qint64 bodySize) = 0;
    virtual void bodySent(qint64 count) = 0;
    virtual void uploadFailed() {} // the request itself failed
};

// How an upload ended when the request itself failed.
UploadError uploadErrorFor(HttpResponse::Failure failure);

// The HTTP client settings of the anonymous upload.
HttpClientSettings anonymousClientSettings(const ServiceConfig &config);

// Sends one prepared picture without an account. On success the links are in the outcome and in lastImage()
// (direct, page and delete link only). path gives the upload's name, bytes the bytes, type the extension.
UploadOutcome uploadAnonymously(HttpClient &client, const ServiceConfig &config, const QString &path,
                                const QByteArray &bytes, const QString &type, StatusLine &status,
                                UploadProgress &progress);

// The anonymous rate-limit values of the last answer; -1 when the answer did not give them.
qint32 anonRemaining();
qint64 anonReset();
