// Uploads a picture without an account and reports how the upload ended.
#pragma once

#include "service/HttpClient.h"
#include "service/ImageInfo.h"
#include "service/ServiceConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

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
    // The picture as the answer described it: its links, and for a picture in the account its hash.
    ImageInfo image;

    bool ok() const { return error == UploadError::None; }
    static UploadOutcome failure(UploadError error, const QString &message) {
        UploadOutcome outcome;
        outcome.error = error;
        outcome.message = message;
        return outcome;
    }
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

// The anonymous upload: sends one prepared picture at a time without an account, on its own HTTP client, and
// keeps the rate-limit values of the last answer. Cancel with abort(); finished() follows either way.
class AnonymousUpload : public QObject {
    Q_OBJECT

public:
    explicit AnonymousUpload(const ServiceConfig &config, QObject *parent = nullptr);
    // With client settings other than anonymousClientSettings(config) (shorter time-outs).
    AnonymousUpload(const ServiceConfig &config, const HttpClientSettings &settings,
                    QObject *parent = nullptr);

    // Starts the upload of bytes (the picture's extension in type) under the name path gives. status and
    // progress hear of the request until finished(). On success the outcome holds the direct, page and delete
    // links.
    void start(const QString &path, const QByteArray &bytes, const QString &type, StatusLine &status,
               UploadProgress &progress);
    void abort();
    bool busy() const { return m_client.busy(); }

    // The rate-limit values of the last answer; -1 when the answer did not give them.
    qint32 remaining() const { return m_remaining; }
    qint64 reset() const { return m_reset; }

signals:
    void finished(const UploadOutcome &outcome);

private:
    void onFinished(const HttpResponse &response);
    std::optional<QString> readRateLimits(const QList<QByteArray> &lines);
    void reportRateLimits(const QList<QByteArray> &lines, UploadOutcome &outcome);
    UploadOutcome readAnswer(const HttpResponse &response) const;
    QString rateLimitedMessage() const;

    ServiceConfig m_config;
    HttpClient m_client;
    UploadProgress *m_progress = nullptr;
    qint32 m_remaining = 0;
    qint64 m_reset = 0;
};
