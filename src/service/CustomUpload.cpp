#include "service/CustomUpload.h"

#include "service/MultipartBody.h"
#include "service/TextHelpers.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QScopeGuard>
#include <array>
#include <optional>
#include <utility>

namespace {

// The client settings of custom uploads: bounded like the image service's; plain HTTP off this machine only
// for an uploader the user consented to.
HttpClientSettings customClientSettings(bool allowPlainHttp) {
    HttpClientSettings settings;
    settings.userAgent = "Shotlyn/3.1";
    settings.accept = "*/*";
    settings.http10 = false;
    settings.maxRedirects = 5;
    settings.stallTimeoutMs = 30000;
    settings.maxAnswerBytes = 4 * 1024 * 1024;
    settings.allowPlainHttp = allowPlainHttp;
    return settings;
}

QString plainHttpRefusal(const CustomUploader &uploader) {
    return QStringLiteral(
               "Send Error: the custom uploader \"%1\" sends pictures over plain HTTP (unencrypted) "
               "to %2, which it was not allowed to do. Add the uploader again and allow plain HTTP "
               "to use it.")
        .arg(uploader.name(), uploader.requestUrl().host());
}

} // namespace

class CustomUpload::Private {
public:
    explicit Private(CustomUpload *owner) : q(owner) {}

    HttpClient &clientFor(bool allowPlainHttp);
    void onFinished(const HttpResponse &response);
    // Sends the outcome now, or once start() has returned when it is still running.
    void report(const UploadOutcome &outcome);

    CustomUpload *q;
    // One client per plain HTTP setting, made when first needed: a client is never replaced while one of
    // its signals may be running.
    std::array<std::unique_ptr<HttpClient>, 2> clients;
    HttpClient *active = nullptr;
    std::optional<CustomUploader> uploader;
    QString fileName;
    UploadProgress *progress = nullptr;
    bool starting = false;
    int queuedOutcomes = 0;
};

HttpClient &CustomUpload::Private::clientFor(bool allowPlainHttp) {
    std::unique_ptr<HttpClient> &client = clients.at(allowPlainHttp ? 1 : 0);
    if (!client) {
        client = std::make_unique<HttpClient>(customClientSettings(allowPlainHttp));
        HttpClient *raw = client.get();
        QObject::connect(raw, &HttpClient::bodySent, q, [this](qint64 count) {
            if (progress)
                progress->bodySent(count);
        });
        QObject::connect(raw, &HttpClient::finished, q, [this, raw](const HttpResponse &response) {
            if (raw == active)
                onFinished(response);
        });
    }
    return *client;
}

void CustomUpload::Private::report(const UploadOutcome &outcome) {
    if (!starting) {
        emit q->finished(outcome);
        return;
    }
    ++queuedOutcomes;
    QMetaObject::invokeMethod(
        q,
        [this, outcome] {
            --queuedOutcomes;
            emit q->finished(outcome);
        },
        Qt::QueuedConnection);
}

void CustomUpload::Private::onFinished(const HttpResponse &response) {
    active = nullptr;
    UploadProgress *listener = std::exchange(progress, nullptr);
    if (response.failed()) {
        if (listener)
            listener->uploadFailed();
        report(UploadOutcome::failure(uploadErrorFor(response.failure),
                                      QStringLiteral("Send Error: ") + response.errorText));
        return;
    }
    report(readCustomUploadAnswer(*uploader, response, fileName));
}

CustomUpload::CustomUpload(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

CustomUpload::~CustomUpload() {
    // The clients go before the rest of d: an abort on the way out reaches nothing that is gone.
    d->active = nullptr;
    d->clients = {};
}

void CustomUpload::start(const CustomUploader &uploader, const QString &path, const QByteArray &bytes,
                         const QString &type, StatusLine &status, UploadProgress &progress) {
    abort();
    d->starting = true;
    const auto started = qScopeGuard([this] { d->starting = false; });

    if (uploader.needsPlainHttpConsent() && !uploader.plainHttpAllowed()) {
        d->report(UploadOutcome::failure(UploadError::Rejected, plainHttpRefusal(uploader)));
        return;
    }
    const QString fileName = QFileInfo(path).fileName();
    QString problem;
    const std::optional<HttpRequest> request = buildCustomUploadRequest(
        uploader, {fileName, bytes, MultipartBody::pictureContentType(type)}, &problem);
    if (!request) {
        d->report(UploadOutcome::failure(UploadError::Rejected, QStringLiteral("Send Error: ") + problem));
        return;
    }

    QString typeText = type;
    removeAll(typeText, QStringLiteral("."), false);
    status.setStatus(QStringLiteral("Sending picture (") + typeText + QStringLiteral(")... ") +
                     sizeToText(bytes.size()) + QStringLiteral(" - ") + fileName);
    status.processPendingEvents();

    d->uploader = uploader;
    d->fileName = fileName;
    d->progress = &progress;
    progress.uploadStarted(request->body.size());
    HttpClient &client = d->clientFor(uploader.plainHttpAllowed());
    d->active = &client;
    client.start(*request);
}

void CustomUpload::abort() {
    if (d->active)
        d->active->abort();
}

bool CustomUpload::busy() const {
    return d->active != nullptr || d->queuedOutcomes > 0;
}
