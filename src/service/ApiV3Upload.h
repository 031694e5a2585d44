// Uploads and deletes pictures through the image service's JSON API (version 3).
#pragma once

#include "service/AnonymousUpload.h"
#include "service/ApiV3Answer.h"
#include "service/HttpClient.h"
#include "service/ServiceConfig.h"

#include <QObject>
#include <QString>

// How a version 3 request is authorised: with the application's Client ID (anonymous), or with a login's
// access token (into that account).
struct ApiV3Credentials {
    QString clientId;
    QString accessToken; // empty: anonymous
};

// The HTTP client settings of version 3 requests.
HttpClientSettings apiV3ClientSettings(const ServiceConfig &config);

// The message of an upload refused for want of a Client ID.
QString missingClientIdMessage();

// Sends one prepared picture at a time to POST /3/image (multipart, file part "image", fields type=file,
// name, title and the album when one is set) and deletes pictures with DELETE /3/image/<id or deletehash>,
// each on its own HTTP client. Keeps the rate limits of the last answer. Without a Client ID (and no access
// token) nothing is sent: the upload fails at once as Rejected. Cancel with abort(); finished() follows
// either way.
class ApiV3Upload : public QObject {
    Q_OBJECT

public:
    explicit ApiV3Upload(const ServiceConfig &config, QObject *parent = nullptr);
    ApiV3Upload(const ServiceConfig &config, const HttpClientSettings &settings, QObject *parent = nullptr);

    // For the requests started from now on.
    void setCredentials(const ApiV3Credentials &credentials) { m_credentials = credentials; }
    // The album id (or an anonymous album's deletehash) the next uploads go into; empty: none.
    void setAlbum(const QString &album) { m_album = album; }

    // Starts the upload of bytes (the picture's extension in type, ".png") under the name path gives. status
    // and progress hear of the request until finished(). On success the outcome holds the picture and its
    // five links. Failures: the transport's (uploadErrorFor), RateLimited (429, when to try again),
    // LoginNeeded (401/403 to an access token: refresh the login and try again), Maintenance, else Rejected
    // with the service's text.
    void start(const QString &path, const QByteArray &bytes, const QString &type, StatusLine &status,
               UploadProgress &progress);
    void abort();
    bool busy() const { return m_client.busy(); }

    // Deletes a picture: by its deletehash with either credentials, by its id with the owner's access
    // token; deleteFinished() follows.
    void deleteImage(const QString &idOrDeleteHash);
    bool deleting() const { return m_deleteClient.busy(); }

    // The rate limits of the last answer; -1 when it did not give them.
    qint64 remaining() const { return m_limits.remaining; }
    qint64 reset() const { return m_limits.reset; }

signals:
    void finished(const UploadOutcome &outcome);
    void deleteFinished(const QString &idOrDeleteHash, const UploadOutcome &outcome);

private:
    void onFinished(const HttpResponse &response);
    void onDeleteFinished(const QString &target, const HttpResponse &response);
    bool canSend() const;
    void failAtOnce(const QString &target, bool isDelete);
    QByteArray authorization() const;
    UploadOutcome readAnswer(const HttpResponse &response, bool withToken, bool isDelete);

    ServiceConfig m_config;
    HttpClient m_client;
    HttpClient m_deleteClient;
    ApiV3Credentials m_credentials;
    QString m_album;
    QString m_deleteTarget;
    UploadProgress *m_progress = nullptr;
    bool m_uploadWithToken = false;
    bool m_deleteWithToken = false;
    ApiV3RateLimits m_limits;
};
