#include "HttpClient.h"

#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <curl/curl.h>
#include <deque>
#include <mutex>

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The request body is copied into curl's buffer in chunks of this size; larger chunks mean fewer rounds
// through the event loop for big pictures.
constexpr long kUploadBufferSize = 512 * 1024;

// What curl reported during one step, delivered as signals once curl has returned: a slot may then run a
// nested event loop, start a request or abort without re-entering curl.
struct Event {
    enum Kind { BodySent, HeadersReceived, Finished } kind;
    qint64 count = 0;
    HttpResponse response;
};

bool SameHeader(const QByteArray &a, const QByteArray &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

int StatusOf(const QByteArray &statusLine) {
    const QList<QByteArray> parts = statusLine.split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

} // namespace

class HttpClient::Private {
public:
    explicit Private(HttpClient *owner);
    ~Private();

    void Begin(const HttpRequest &request, const HttpClientSettings &settings);
    void Abort();
    void Flush();

    bool busy = false;

private:
    class SocketWatch;

    void Configure(const HttpRequest &request, const HttpClientSettings &settings);
    void SetHeaders(const HttpRequest &request, const HttpClientSettings &settings);
    void SetMethod(const HttpRequest &request);
    void SocketAction(curl_socket_t socket, int mask);
    void CollectDone();
    void Complete(CURLcode code);
    void QueueHeaders();
    void Finish(HttpResponse::Failure failure, const QString &text);

    static int OnSocket(CURL *, curl_socket_t socket, int what, void *userp, void *socketp);
    static int OnTimer(CURLM *, long timeoutMs, void *userp);
    static size_t OnHeader(char *data, size_t size, size_t count, void *userp);
    static size_t OnWrite(char *data, size_t size, size_t count, void *userp);
    static size_t OnRead(char *data, size_t size, size_t count, void *userp);
    static int OnSeek(void *userp, curl_off_t offset, int origin);

    HttpClient *q;
    CURLM *fMulti = nullptr;
    CURL *fEasy = nullptr;
    curl_slist *fHeaders = nullptr;
    char fErrorBuffer[CURL_ERROR_SIZE] = {};
    QTimer fTimer;
    QSet<SocketWatch *> fWatches;
    std::deque<Event> fEvents;

    QByteArray fBody;
    qint64 fSent = 0;
    HttpResponse fResponse;
    bool fHeaderBlockDone = false;
    bool fHeadersQueued = false;
};

// The read and write notifiers of one socket curl wants watched.
class HttpClient::Private::SocketWatch {
public:
    SocketWatch(Private *d, curl_socket_t socket) : fD(d), fSocket(socket) {}
    ~SocketWatch() {
        Drop(fRead);
        Drop(fWrite);
    }

    void Watch(bool read, bool write) {
        Set(fRead, QSocketNotifier::Read, read, CURL_CSELECT_IN);
        Set(fWrite, QSocketNotifier::Write, write, CURL_CSELECT_OUT);
    }

private:
    void Set(QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on, int mask) {
        if (!notifier && !on)
            return;
        if (!notifier) {
            notifier = new QSocketNotifier(fSocket, type);
            Private *d = fD;
            const curl_socket_t socket = fSocket;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [d, socket, mask] { d->SocketAction(socket, mask); });
        }
        notifier->setEnabled(on);
    }

    // The notifier may be the one whose signal is running: it goes when control is back in the loop.
    static void Drop(QSocketNotifier *notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }

    Private *fD;
    curl_socket_t fSocket;
    QSocketNotifier *fRead = nullptr;
    QSocketNotifier *fWrite = nullptr;
};

HttpClient::Private::Private(HttpClient *owner) : q(owner) {
    GlobalInit();
    fMulti = curl_multi_init();
    fEasy = curl_easy_init();
    curl_multi_setopt(fMulti, CURLMOPT_SOCKETFUNCTION, &Private::OnSocket);
    curl_multi_setopt(fMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(fMulti, CURLMOPT_TIMERFUNCTION, &Private::OnTimer);
    curl_multi_setopt(fMulti, CURLMOPT_TIMERDATA, this);
    fTimer.setSingleShot(true);
    QObject::connect(&fTimer, &QTimer::timeout, &fTimer, [this] { SocketAction(CURL_SOCKET_TIMEOUT, 0); });
}

HttpClient::Private::~Private() {
    if (busy)
        curl_multi_remove_handle(fMulti, fEasy);
    curl_easy_cleanup(fEasy);
    curl_multi_cleanup(fMulti);
    curl_slist_free_all(fHeaders);
    qDeleteAll(fWatches);
}

void HttpClient::Private::Begin(const HttpRequest &request, const HttpClientSettings &settings) {
    fBody = request.body;
    fSent = 0;
    fResponse = HttpResponse();
    fHeaderBlockDone = false;
    fHeadersQueued = false;
    fErrorBuffer[0] = '\0';
    Configure(request, settings);
    busy = true;
    const CURLMcode added = curl_multi_add_handle(fMulti, fEasy);
    if (added != CURLM_OK)
        Finish(HttpResponse::Failure::Network, QString::fromUtf8(curl_multi_strerror(added)));
}

void HttpClient::Private::Configure(const HttpRequest &request, const HttpClientSettings &settings) {
    curl_easy_reset(fEasy); // keeps the multi handle's open connections for keep-alive
    curl_easy_setopt(fEasy, CURLOPT_URL, request.url.toEncoded().constData());
    curl_easy_setopt(fEasy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(fEasy, CURLOPT_ERRORBUFFER, fErrorBuffer);
    curl_easy_setopt(fEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(fEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(fEasy, CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(fEasy, CURLOPT_MAXREDIRS, long(settings.maxRedirects));
    curl_easy_setopt(fEasy, CURLOPT_TIMEOUT_MS, long(settings.timeoutMs));
    curl_easy_setopt(fEasy, CURLOPT_HTTP_VERSION,
                     settings.http10 ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(fEasy, CURLOPT_HEADERFUNCTION, &Private::OnHeader);
    curl_easy_setopt(fEasy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(fEasy, CURLOPT_WRITEFUNCTION, &Private::OnWrite);
    curl_easy_setopt(fEasy, CURLOPT_WRITEDATA, this);
    SetHeaders(request, settings);
    SetMethod(request);
}

void HttpClient::Private::SetHeaders(const HttpRequest &request, const HttpClientSettings &settings) {
    QList<QPair<QByteArray, QByteArray>> headers = {
        {"User-Agent", settings.userAgent},
        {"Accept", settings.accept},
        {"Accept-Language", settings.acceptLanguage},
        {"Connection", settings.connection},
        {"Referer", settings.referer},
    };
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT")
        headers.append({"Content-Type", settings.contentType});
    // A header of the request replaces the setting of the same name.
    for (const auto &extra : request.extraHeaders) {
        headers.removeIf([&](const auto &h) { return SameHeader(h.first, extra.first); });
        headers.append(extra);
    }
    curl_slist_free_all(fHeaders);
    fHeaders = nullptr;
    for (const auto &[name, value] : headers) {
        if (!value.isEmpty())
            fHeaders = curl_slist_append(fHeaders, QByteArray(name + ": " + value).constData());
    }
    // curl would otherwise ask for "100 Continue" before large bodies.
    fHeaders = curl_slist_append(fHeaders, "Expect:");
    curl_easy_setopt(fEasy, CURLOPT_HTTPHEADER, fHeaders);
}

void HttpClient::Private::SetMethod(const HttpRequest &request) {
    const QByteArray &method = request.method;
    const bool withBody = !request.body.isEmpty() || method == "POST" || method == "PUT";
    if (method == "GET" && !withBody) {
        curl_easy_setopt(fEasy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        curl_easy_setopt(fEasy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (withBody) {
        curl_easy_setopt(fEasy, CURLOPT_READFUNCTION, &Private::OnRead);
        curl_easy_setopt(fEasy, CURLOPT_READDATA, this);
        curl_easy_setopt(fEasy, CURLOPT_SEEKFUNCTION, &Private::OnSeek);
        curl_easy_setopt(fEasy, CURLOPT_SEEKDATA, this);
        curl_easy_setopt(fEasy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
        if (method == "PUT") {
            curl_easy_setopt(fEasy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(fEasy, CURLOPT_INFILESIZE_LARGE, curl_off_t(fBody.size()));
        } else {
            curl_easy_setopt(fEasy, CURLOPT_POST, 1L);
            curl_easy_setopt(fEasy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(fBody.size()));
        }
    }
    if (method != "POST" && method != "PUT")
        curl_easy_setopt(fEasy, CURLOPT_CUSTOMREQUEST, method.constData());
}

void HttpClient::Private::SocketAction(curl_socket_t socket, int mask) {
    int running = 0;
    curl_multi_socket_action(fMulti, socket, mask, &running);
    CollectDone();
    Flush();
}

void HttpClient::Private::CollectDone() {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(fMulti, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == fEasy && busy)
            Complete(message->data.result);
    }
}

void HttpClient::Private::Complete(CURLcode code) {
    if (code == CURLE_OK) {
        if (fHeaderBlockDone)
            QueueHeaders();
        Finish(HttpResponse::Failure::None, {});
        return;
    }
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (fErrorBuffer[0] != '\0')
        text += QStringLiteral(": ") + QString::fromUtf8(fErrorBuffer);
    Finish(code == CURLE_OPERATION_TIMEDOUT ? HttpResponse::Failure::TimedOut
                                            : HttpResponse::Failure::Network,
           text);
}

void HttpClient::Private::Abort() {
    if (busy)
        Finish(HttpResponse::Failure::Aborted, QStringLiteral("The request was aborted"));
}

void HttpClient::Private::Finish(HttpResponse::Failure failure, const QString &text) {
    curl_multi_remove_handle(fMulti, fEasy);
    busy = false;
    fResponse.failure = failure;
    fResponse.errorText = text;
    fBody = QByteArray(); // the caller's bytes are no longer held
    fEvents.push_back({Event::Finished, 0, fResponse});
    fResponse = HttpResponse();
}

void HttpClient::Private::QueueHeaders() {
    if (fHeadersQueued)
        return;
    fHeadersQueued = true;
    Event event{Event::HeadersReceived, 0, {}};
    event.response.status = fResponse.status;
    event.response.headerLines = fResponse.headerLines;
    fEvents.push_back(std::move(event));
}

void HttpClient::Private::Flush() {
    const QPointer<HttpClient> alive(q);
    while (!fEvents.empty()) {
        const Event event = std::move(fEvents.front());
        fEvents.pop_front();
        switch (event.kind) {
        case Event::BodySent:
            emit q->bodySent(event.count);
            break;
        case Event::HeadersReceived:
            emit q->headersReceived(event.response.status, event.response.headerLines);
            break;
        case Event::Finished:
            emit q->finished(event.response);
            break;
        }
        if (!alive)
            return;
    }
}

int HttpClient::Private::OnSocket(CURL *, curl_socket_t socket, int what, void *userp, void *socketp) {
    auto *d = static_cast<Private *>(userp);
    auto *watch = static_cast<SocketWatch *>(socketp);
    if (what == CURL_POLL_REMOVE) {
        d->fWatches.remove(watch);
        delete watch;
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch(d, socket);
        d->fWatches.insert(watch);
        curl_multi_assign(d->fMulti, socket, watch);
    }
    watch->Watch(what & CURL_POLL_IN, what & CURL_POLL_OUT);
    return 0;
}

int HttpClient::Private::OnTimer(CURLM *, long timeoutMs, void *userp) {
    auto *d = static_cast<Private *>(userp);
    if (timeoutMs < 0)
        d->fTimer.stop();
    else
        d->fTimer.start(int(timeoutMs));
    return 0;
}

size_t HttpClient::Private::OnHeader(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an interim answer): only the last one counts.
        d->fResponse.status = StatusOf(line);
        d->fResponse.headerLines.clear();
        d->fHeaderBlockDone = false;
    } else if (line.isEmpty()) {
        d->fHeaderBlockDone = true;
    } else {
        d->fResponse.headerLines.append(line);
    }
    return length;
}

size_t HttpClient::Private::OnWrite(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    d->QueueHeaders();
    d->fResponse.body.append(data, qsizetype(length));
    return length;
}

size_t HttpClient::Private::OnRead(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const qint64 chunk = qMin(qint64(size * count), d->fBody.size() - d->fSent);
    if (chunk <= 0)
        return 0;
    memcpy(data, d->fBody.constData() + d->fSent, size_t(chunk));
    d->fSent += chunk;
    d->fEvents.push_back({Event::BodySent, chunk, {}});
    return size_t(chunk);
}

// A redirect that keeps the method sends the body again from its start.
int HttpClient::Private::OnSeek(void *userp, curl_off_t offset, int origin) {
    auto *d = static_cast<Private *>(userp);
    if (origin != SEEK_SET || offset < 0 || offset > d->fBody.size())
        return CURL_SEEKFUNC_CANTSEEK;
    d->fSent = offset;
    return CURL_SEEKFUNC_OK;
}

HttpClient::HttpClient(HttpClientSettings settings, QObject *parent)
    : QObject(parent), fSettings(std::move(settings)), d(std::make_unique<Private>(this)) {}

HttpClient::~HttpClient() = default;

void HttpClient::Start(const HttpRequest &request) {
    Abort();
    emit headersAboutToBeSent();
    d->Begin(request, fSettings);
    d->Flush();
}

HttpResponse HttpClient::Exec(const HttpRequest &request) {
    Abort();
    QEventLoop loop;
    HttpResponse result;
    bool done = false;
    const QMetaObject::Connection connection =
        connect(this, &HttpClient::finished, &loop, [&](const HttpResponse &response) {
            result = response;
            done = true;
            loop.quit();
        });
    Start(request);
    if (!done)
        loop.exec();
    disconnect(connection);
    return result;
}

void HttpClient::Abort() {
    d->Abort();
    d->Flush();
}

bool HttpClient::Busy() const {
    return d->busy;
}
