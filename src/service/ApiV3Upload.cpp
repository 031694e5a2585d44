#include "service/ApiV3Upload.h"

#include "platform/StatusLine.h"
#include "service/MultipartBody.h"
#include "service/TextHelpers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <utility>

namespace {

QUrl apiUrl(const ServiceConfig &config, const QByteArray &path) {
    return QUrl::fromEncoded(config.apiUrl.toEncoded(QUrl::StripTrailingSlash) + path, QUrl::StrictMode);
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

bool deleted(const QByteArray &body) {
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    return answer.value(QLatin1String("success")).toBool(false) &&
           answer.value(QLatin1String("data")).toBool(false);
}

} // namespace

HttpClientSettings apiV3ClientSettings(const ServiceConfig &config) {
    HttpClientSettings settings;
    settings.userAgent = "Shotlyn/3.1";
    settings.accept = "application/json";
    settings.referer = config.siteUrl.toEncoded();
    settings.contentType = "application/x-www-form-urlencoded";
    settings.http10 = false;
    settings.maxRedirects = 5;
    settings.stallTimeoutMs = 30000;
    return settings;
}

QString missingClientIdMessage() {
    return QStringLiteral(
        "Uploads to Imgur need the Client ID of an application registered with Imgur. Enter it in Settings, "
        "\"Upload destination\" (or set SHOTLYN_CLIENT_ID). Imgur registers applications at "
        "https://api.imgur.com/oauth2/addclient.");
}

ApiV3Upload::ApiV3Upload(const ServiceConfig &config, QObject *parent)
    : ApiV3Upload(config, apiV3ClientSettings(config), parent) {}

ApiV3Upload::ApiV3Upload(const ServiceConfig &config, const HttpClientSettings &settings, QObject *parent)
    : QObject(parent), m_config(config), m_client(settings), m_deleteClient(settings) {
    connect(&m_client, &HttpClient::bodySent, this, [this](qint64 count) {
        if (m_progress)
            m_progress->bodySent(count);
    });
    connect(&m_client, &HttpClient::finished, this, &ApiV3Upload::onFinished);
    connect(&m_deleteClient, &HttpClient::finished, this,
            [this](const HttpResponse &response) { onDeleteFinished(m_deleteTarget, response); });
}

QByteArray ApiV3Upload::authorization() const {
    if (!m_credentials.accessToken.isEmpty())
        return "Bearer " + m_credentials.accessToken.toUtf8();
    return "Client-ID " + m_credentials.clientId.trimmed().toUtf8();
}

bool ApiV3Upload::canSend() const {
    return !m_credentials.accessToken.isEmpty() || !m_credentials.clientId.trimmed().isEmpty();
}

// The outcome goes out once the caller's start() has returned, as it does after a request.
void ApiV3Upload::failAtOnce(const QString &target, bool isDelete) {
    const UploadOutcome outcome = UploadOutcome::failure(UploadError::Rejected, missingClientIdMessage());
    QMetaObject::invokeMethod(
        this,
        [this, target, isDelete, outcome] {
            if (isDelete)
                emit deleteFinished(target, outcome);
            else
                emit finished(outcome);
        },
        Qt::QueuedConnection);
}

void ApiV3Upload::start(const QString &path, const QByteArray &bytes, const QString &type, StatusLine &status,
                        UploadProgress &progress) {
    if (!canSend()) {
        failAtOnce(path, false);
        return;
    }
    QString typeText = type;
    removeAll(typeText, QStringLiteral("."), false);
    const QString fileName = QFileInfo(path).fileName();
    status.setStatus(QStringLiteral("Sending picture (") + typeText + QStringLiteral(")... ") +
                     sizeToText(bytes.size()) + QStringLiteral(" - ") + fileName);
    status.processPendingEvents();

    MultipartBody body(MultipartBody::randomBoundary());
    body.addFormField("type", "file");
    body.addFormField("name", MultipartBody::quotedText(fileName));
    body.addFormField("title", MultipartBody::quotedText(QFileInfo(path).completeBaseName()));
    if (!m_album.isEmpty())
        body.addFormField("album", MultipartBody::quotedText(m_album));
    body.addFile("image", MultipartBody::quotedText(fileName), MultipartBody::pictureContentType(type),
                 bytes);

    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl(m_config, "/3/image");
    request.body = body.bytes();
    request.extraHeaders = {{"Content-Type", body.contentType()}, {"Authorization", authorization()}};
    m_uploadWithToken = !m_credentials.accessToken.isEmpty();
    m_progress = &progress;
    progress.uploadStarted(request.body.size());
    m_client.start(request);
}

void ApiV3Upload::abort() {
    m_client.abort();
}

void ApiV3Upload::deleteImage(const QString &idOrDeleteHash) {
    if (!canSend()) {
        failAtOnce(idOrDeleteHash, true);
        return;
    }
    HttpRequest request;
    request.method = "DELETE";
    // Percent-encoded: whatever the text, it names one picture and cannot change the path.
    request.url = apiUrl(m_config, "/3/image/" + QUrl::toPercentEncoding(idOrDeleteHash));
    request.extraHeaders = {{"Authorization", authorization()}};
    m_deleteTarget = idOrDeleteHash;
    m_deleteWithToken = !m_credentials.accessToken.isEmpty();
    m_deleteClient.start(request);
}

void ApiV3Upload::onFinished(const HttpResponse &response) {
    UploadProgress *progress = std::exchange(m_progress, nullptr);
    if (response.failed() && progress)
        progress->uploadFailed();
    emit finished(readAnswer(response, m_uploadWithToken, false));
}

void ApiV3Upload::onDeleteFinished(const QString &target, const HttpResponse &response) {
    emit deleteFinished(target, readAnswer(response, m_deleteWithToken, true));
}

UploadOutcome ApiV3Upload::readAnswer(const HttpResponse &response, bool withToken, bool isDelete) {
    if (response.failed())
        return UploadOutcome::failure(uploadErrorFor(response.failure),
                                      QStringLiteral("Send Error: ") + response.errorText);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_limits = readApiV3RateLimits(response.headerLines, now);
    UploadOutcome outcome;
    if (response.body.contains("Scheduled maintenance")) {
        outcome.error = UploadError::Maintenance;
    } else if (response.status == 429) {
        outcome =
            UploadOutcome::failure(UploadError::RateLimited, apiV3RateLimitedMessage(m_limits.reset, now));
    } else if ((response.status == 401 || response.status == 403) && withToken) {
        outcome = UploadOutcome::failure(UploadError::LoginNeeded,
                                         QStringLiteral("Send Error: ") +
                                             readApiV3ErrorText(response.status, response.body));
    } else if (!isSuccess(response.status)) {
        outcome = UploadOutcome::failure(UploadError::Rejected,
                                         QStringLiteral("Send Error: ") +
                                             readApiV3ErrorText(response.status, response.body));
    } else if (isDelete) {
        if (!deleted(response.body))
            outcome = UploadOutcome::failure(UploadError::Rejected,
                                             QStringLiteral("Send Error: ") +
                                                 readApiV3ErrorText(response.status, response.body));
    } else if (const auto image = readApiV3Image(response.body, ApiV3LinkBases::forConfig(m_config))) {
        if (image->links.direct.isEmpty()) {
            outcome = UploadOutcome::failure(
                UploadError::Rejected,
                QStringLiteral("Send Error: the service's answer holds no web link to the picture"));
        } else {
            outcome.image = *image;
        }
    } else {
        // An error answer may come with a success status.
        const QString serviceText = readApiV3ServiceError(response.body);
        outcome = UploadOutcome::failure(
            UploadError::Rejected,
            QStringLiteral("Send Error: ") +
                (serviceText.isEmpty() ? QStringLiteral("the service's answer holds no link to the picture")
                                       : serviceText));
    }
    outcome.slotsLabel = apiV3SlotsLabel(m_limits);
    outcome.notices = m_limits.notices;
    return outcome;
}
