#include "service/HttpClient.h"

#include "service/CurlLibrary.h"

#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <deque>

namespace {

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

bool sameHeader(const QByteArray &a, const QByteArray &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

int statusOf(const QByteArray &statusLine) {
    const QList<QByteArray> parts = statusLine.split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

// The header lines of all answers to one request together may not pass this; curl limits single lines.
constexpr qint64 kMaxHeaderBytes = 256 * 1024;

bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

// A control character (tab aside) would end the header line early or smuggle in another one.
bool hasControlCharacter(const QByteArray &text) {
    return std::any_of(text.cbegin(), text.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The headers every request carries, from the client's settings.
HeaderList settingsHeaders(const HttpClientSettings &settings) {
    return {
        {"User-Agent", settings.userAgent},
        {"Accept", settings.accept},
        {"Accept-Language", settings.acceptLanguage},
        {"Connection", settings.connection},
        {"Referer", settings.referer},
    };
}

// Why the request's headers cannot be sent, or empty.
QString headerRefusal(const HttpRequest &request, const HttpClientSettings &settings) {
    HeaderList headers = settingsHeaders(settings);
    headers.append({"Content-Type", settings.contentType});
    headers.append(request.extraHeaders);
    for (const auto &[name, value] : headers) {
        if (hasControlCharacter(name) || hasControlCharacter(value))
            return QStringLiteral("Refused to send the header \"%1\": it holds a control character")
                .arg(QString::fromLatin1(name).simplified());
    }
    return {};
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024 * 1024), 'g', 3) + QStringLiteral(" MiB");
}

// http:// or https:// with a host: where a client allowed plain HTTP off this machine may send.
bool isWebUrl(const QUrl &url) {
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

bool isSecureOrLocal(const QUrl &url) {
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

class HttpClient::Private {
public:
    explicit Private(HttpClient *owner);
    ~Private();

    void begin(const HttpRequest &request, const HttpClientSettings &settings);
    void abort();
    void flush();

    bool busy = false;

private:
    class SocketWatch;

    void configure(const HttpRequest &request, const HttpClientSettings &settings);
    void setHeaders(const HttpRequest &request, const HttpClientSettings &settings);
    void setMethod(const HttpRequest &request);
    void socketAction(curl_socket_t socket, int mask);
    void collectDone();
    void complete(CURLcode code);
    void queueHeaders();
    void finish(HttpResponse::Failure failure, const QString &text);
    void onStalled();
    // Why the answer is refused, or empty; called once an answer's header block is complete.
    QString checkRedirect() const;

    static int onSocket(CURL *, curl_socket_t socket, int what, void *userp, void *socketp);
    static int onTimer(CURLM *, long timeoutMs, void *userp);
    static size_t onHeader(char *data, size_t size, size_t count, void *userp);
    static size_t onWrite(char *data, size_t size, size_t count, void *userp);
    static size_t onRead(char *data, size_t size, size_t count, void *userp);
    static int onSeek(void *userp, curl_off_t offset, int origin);
    static int onProgress(void *userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

    // Loads libcurl and makes the handles on the first request; false (and the request failed) when the
    // library cannot be loaded.
    bool openHandles();

    HttpClient *q;
    const CurlLibrary *m_curl = nullptr;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    // Parent of the socket notifiers: one dropped while the loop is ending is never reached by its
    // deleteLater(), and goes with the client instead.
    QObject m_notifierOwner;
    QTimer m_timer;
    QTimer m_stallTimer;
    QSet<SocketWatch *> m_watches;
    std::deque<Event> m_events;

    QByteArray m_body;
    qint64 m_sent = 0;
    HttpResponse m_response;
    bool m_headerBlockDone = false;
    bool m_headersQueued = false;
    QByteArray m_method;
    bool m_withBody = false;
    qint64 m_maxAnswerBytes = 0;
    bool m_allowPlainHttp = false;
    bool m_handleAdded = false; // the easy handle holds this request: its effective URL is the answer's
    qint64 m_headerBytes = 0;
    curl_off_t m_moved = 0;
    QString m_refusal; // why a callback ended the transfer
};

// The read and write notifiers of one socket curl wants watched.
class HttpClient::Private::SocketWatch {
public:
    SocketWatch(Private *d, curl_socket_t socket) : m_d(d), m_socket(socket) {}
    ~SocketWatch() {
        drop(m_read);
        drop(m_write);
    }

    void watch(bool read, bool write) {
        set(m_read, QSocketNotifier::Read, read, CURL_CSELECT_IN);
        set(m_write, QSocketNotifier::Write, write, CURL_CSELECT_OUT);
    }

private:
    void set(QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on, int mask) {
        if (!notifier && !on)
            return;
        if (!notifier) {
            notifier = new QSocketNotifier(m_socket, type, &m_d->m_notifierOwner);
            Private *d = m_d;
            const curl_socket_t socket = m_socket;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [d, socket, mask] { d->socketAction(socket, mask); });
        }
        notifier->setEnabled(on);
    }

    // The notifier may be the one whose signal is running: it goes when control is back in the loop.
    static void drop(QSocketNotifier *notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }

    Private *m_d;
    curl_socket_t m_socket;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
};

HttpClient::Private::Private(HttpClient *owner) : q(owner) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    m_stallTimer.setSingleShot(true);
    QObject::connect(&m_stallTimer, &QTimer::timeout, &m_stallTimer, [this] { onStalled(); });
}

HttpClient::Private::~Private() {
    if (m_curl) {
        if (busy)
            m_curl->multiRemoveHandle(m_multi, m_easy);
        m_curl->easyCleanup(m_easy);
        m_curl->multiCleanup(m_multi);
        m_curl->slistFreeAll(m_headers);
    }
    qDeleteAll(m_watches);
}

bool HttpClient::Private::openHandles() {
    if (m_curl)
        return true;
    const CurlLibrary *curl = CurlLibrary::get();
    if (!curl) {
        finish(HttpResponse::Failure::Network,
               QStringLiteral("The HTTP library libcurl could not be loaded: ") + CurlLibrary::loadError());
        return false;
    }
    m_multi = curl->multiInit();
    m_easy = curl->easyInit();
    if (!m_multi || !m_easy) {
        curl->easyCleanup(m_easy);
        curl->multiCleanup(m_multi);
        m_multi = nullptr;
        m_easy = nullptr;
        finish(HttpResponse::Failure::Network, QStringLiteral("Not enough memory to send the request"));
        return false;
    }
    m_curl = curl;
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Private::onSocket);
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERFUNCTION, &Private::onTimer);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERDATA, this);
    return true;
}

void HttpClient::Private::begin(const HttpRequest &request, const HttpClientSettings &settings) {
    m_body = request.body;
    m_sent = 0;
    m_response = HttpResponse();
    m_headerBlockDone = false;
    m_headersQueued = false;
    m_errorBuffer[0] = '\0';
    m_method = request.method;
    m_withBody = !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
    m_maxAnswerBytes = settings.maxAnswerBytes;
    m_allowPlainHttp = settings.allowPlainHttp;
    m_handleAdded = false;
    m_headerBytes = 0;
    m_moved = 0;
    m_refusal.clear();
    busy = true;
    m_response.effectiveUrl = request.url;
    if (!isSecureOrLocal(request.url) && !(settings.allowPlainHttp && isWebUrl(request.url))) {
        finish(HttpResponse::Failure::Network,
               QStringLiteral("Plain HTTP is used only on this machine; refused to send to ") +
                   request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return;
    }
    if (const QString refusal = headerRefusal(request, settings); !refusal.isEmpty()) {
        finish(HttpResponse::Failure::Network, refusal);
        return;
    }
    if (!openHandles())
        return;
    configure(request, settings);
    m_stallTimer.start(settings.stallTimeoutMs);
    const CURLMcode added = m_curl->multiAddHandle(m_multi, m_easy);
    m_handleAdded = added == CURLM_OK;
    if (added != CURLM_OK)
        finish(HttpResponse::Failure::Network, QString::fromUtf8(m_curl->multiStrerror(added)));
}

void HttpClient::Private::configure(const HttpRequest &request, const HttpClientSettings &settings) {
    m_curl->easyReset(m_easy); // keeps the multi handle's open connections for keep-alive
    m_curl->easySetopt(m_easy, CURLOPT_URL, request.url.toEncoded().constData());
    m_curl->easySetopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    m_curl->easySetopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    m_curl->easySetopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // checkRedirect() says why a redirect is refused; this holds even where it would not look.
    m_curl->easySetopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR,
                       request.url.scheme() == QLatin1String("https") ? "https" : "http,https");
    m_curl->easySetopt(m_easy, CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    m_curl->easySetopt(m_easy, CURLOPT_MAXREDIRS, long(settings.maxRedirects));
    m_curl->easySetopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, settings.minBytesPerSecond);
    m_curl->easySetopt(m_easy, CURLOPT_LOW_SPEED_TIME,
                       settings.minBytesPerSecond > 0 ? settings.minRateSeconds : 0L);
    m_curl->easySetopt(m_easy, CURLOPT_NOPROGRESS, 0L);
    m_curl->easySetopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
    m_curl->easySetopt(m_easy, CURLOPT_XFERINFODATA, this);
    m_curl->easySetopt(m_easy, CURLOPT_HTTP_VERSION,
                       settings.http10 ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
    m_curl->easySetopt(m_easy, CURLOPT_HEADERFUNCTION, &Private::onHeader);
    m_curl->easySetopt(m_easy, CURLOPT_HEADERDATA, this);
    m_curl->easySetopt(m_easy, CURLOPT_WRITEFUNCTION, &Private::onWrite);
    m_curl->easySetopt(m_easy, CURLOPT_WRITEDATA, this);
    setHeaders(request, settings);
    setMethod(request);
}

void HttpClient::Private::setHeaders(const HttpRequest &request, const HttpClientSettings &settings) {
    HeaderList headers = settingsHeaders(settings);
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT")
        headers.append({"Content-Type", settings.contentType});
    // A header of the request replaces the setting of the same name.
    for (const auto &extra : request.extraHeaders) {
        headers.removeIf([&](const auto &h) { return sameHeader(h.first, extra.first); });
        headers.append(extra);
    }
    m_curl->slistFreeAll(m_headers);
    m_headers = nullptr;
    for (const auto &[name, value] : headers) {
        if (!value.isEmpty())
            m_headers = m_curl->slistAppend(m_headers, QByteArray(name + ": " + value).constData());
    }
    // curl would otherwise ask for "100 Continue" before large bodies.
    m_headers = m_curl->slistAppend(m_headers, "Expect:");
    m_curl->easySetopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
}

void HttpClient::Private::setMethod(const HttpRequest &request) {
    const QByteArray &method = request.method;
    const bool withBody = !request.body.isEmpty() || method == "POST" || method == "PUT";
    if (method == "GET" && !withBody) {
        m_curl->easySetopt(m_easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        m_curl->easySetopt(m_easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (withBody) {
        m_curl->easySetopt(m_easy, CURLOPT_READFUNCTION, &Private::onRead);
        m_curl->easySetopt(m_easy, CURLOPT_READDATA, this);
        m_curl->easySetopt(m_easy, CURLOPT_SEEKFUNCTION, &Private::onSeek);
        m_curl->easySetopt(m_easy, CURLOPT_SEEKDATA, this);
        m_curl->easySetopt(m_easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
        if (method == "PUT") {
            m_curl->easySetopt(m_easy, CURLOPT_UPLOAD, 1L);
            m_curl->easySetopt(m_easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_body.size()));
        } else {
            m_curl->easySetopt(m_easy, CURLOPT_POST, 1L);
            m_curl->easySetopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        }
    }
    if (method != "POST" && method != "PUT")
        m_curl->easySetopt(m_easy, CURLOPT_CUSTOMREQUEST, method.constData());
}

void HttpClient::Private::socketAction(curl_socket_t socket, int mask) {
    // Bytes arrived or the socket took more: the transfer moves (headers too, which onProgress misses).
    if (socket != CURL_SOCKET_TIMEOUT && m_stallTimer.isActive())
        m_stallTimer.start();
    int running = 0;
    m_curl->multiSocketAction(m_multi, socket, mask, &running);
    collectDone();
    flush();
}

void HttpClient::Private::collectDone() {
    int left = 0;
    while (CURLMsg *message = m_curl->multiInfoRead(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy && busy)
            complete(message->data.result);
    }
}

void HttpClient::Private::complete(CURLcode code) {
    if (code == CURLE_OK) {
        if (m_headerBlockDone)
            queueHeaders();
        finish(HttpResponse::Failure::None, {});
        return;
    }
    if (!m_refusal.isEmpty()) {
        finish(HttpResponse::Failure::Network, m_refusal);
        return;
    }
    QString text = QString::fromUtf8(m_curl->easyStrerror(code));
    if (m_errorBuffer[0] != '\0')
        text += QStringLiteral(": ") + QString::fromUtf8(m_errorBuffer);
    finish(code == CURLE_OPERATION_TIMEDOUT ? HttpResponse::Failure::TimedOut
                                            : HttpResponse::Failure::Network,
           text);
}

void HttpClient::Private::abort() {
    if (busy)
        finish(HttpResponse::Failure::Aborted, QStringLiteral("The request was aborted"));
}

void HttpClient::Private::onStalled() {
    if (!busy)
        return;
    finish(HttpResponse::Failure::TimedOut,
           QStringLiteral("No data moved for %1 seconds").arg(double(m_stallTimer.interval()) / 1000));
    flush();
}

QString HttpClient::Private::checkRedirect() const {
    if (!isFollowedRedirect(m_response.status))
        return {};
    QByteArray location;
    for (const QByteArray &line : m_response.headerLines) {
        if (line.size() > 9 && sameHeader(line.left(9), "Location:"))
            location = line.mid(9).trimmed();
    }
    if (location.isEmpty())
        return {};
    const char *effective = nullptr;
    m_curl->easyGetinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    const QUrl from = QUrl::fromEncoded(effective ? QByteArray(effective) : QByteArray());
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    const QString target = to.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
        return QStringLiteral("Refused a redirect from HTTPS to ") + target;
    if (!isSecureOrLocal(to) && !(m_allowPlainHttp && isWebUrl(to)))
        return QStringLiteral("Refused a redirect to ") + target;
    // curl sends a POST on as a GET after 301, 302 and 303; every other redirect sends the body again.
    const int status = m_response.status;
    const bool bodyGoesOn =
        m_withBody && (status == 307 || status == 308 || (m_method != "POST" && status != 303));
    if (bodyGoesOn && !sameOrigin(from, to))
        return QStringLiteral("Refused to send the request on to another host: ") + target;
    return {};
}

void HttpClient::Private::finish(HttpResponse::Failure failure, const QString &text) {
    m_stallTimer.stop();
    if (m_handleAdded) {
        // The last URL curl asked for: after a refused redirect, the one that answered with it.
        const char *effective = nullptr;
        if (m_curl->easyGetinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            m_response.effectiveUrl = QUrl::fromEncoded(QByteArray(effective));
        m_handleAdded = false;
    }
    if (m_curl)
        m_curl->multiRemoveHandle(m_multi, m_easy);
    busy = false;
    m_response.failure = failure;
    m_response.errorText = text;
    if (failure != HttpResponse::Failure::None)
        m_response.body = QByteArray(); // a part of an answer means nothing
    m_body = QByteArray();              // the caller's bytes are no longer held
    m_events.push_back({Event::Finished, 0, m_response});
    m_response = HttpResponse();
}

void HttpClient::Private::queueHeaders() {
    if (m_headersQueued)
        return;
    m_headersQueued = true;
    Event event{Event::HeadersReceived, 0, {}};
    event.response.status = m_response.status;
    event.response.headerLines = m_response.headerLines;
    m_events.push_back(std::move(event));
}

void HttpClient::Private::flush() {
    const QPointer<HttpClient> alive(q);
    while (!m_events.empty()) {
        const Event event = std::move(m_events.front());
        m_events.pop_front();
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

int HttpClient::Private::onSocket(CURL *, curl_socket_t socket, int what, void *userp, void *socketp) {
    auto *d = static_cast<Private *>(userp);
    auto *watch = static_cast<SocketWatch *>(socketp);
    if (what == CURL_POLL_REMOVE) {
        d->m_watches.remove(watch);
        delete watch;
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch(d, socket);
        d->m_watches.insert(watch);
        d->m_curl->multiAssign(d->m_multi, socket, watch);
    }
    watch->watch(what & CURL_POLL_IN, what & CURL_POLL_OUT);
    return 0;
}

int HttpClient::Private::onTimer(CURLM *, long timeoutMs, void *userp) {
    auto *d = static_cast<Private *>(userp);
    if (timeoutMs < 0)
        d->m_timer.stop();
    else
        d->m_timer.start(int(timeoutMs));
    return 0;
}

size_t HttpClient::Private::onHeader(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    d->m_headerBytes += qint64(length);
    if (d->m_headerBytes > kMaxHeaderBytes) {
        d->m_refusal = QStringLiteral("The answer's headers are larger than ") + megabytes(kMaxHeaderBytes);
        return 0;
    }
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an interim answer): only the last one counts.
        d->m_response.status = statusOf(line);
        d->m_response.headerLines.clear();
        d->m_headerBlockDone = false;
    } else if (line.isEmpty()) {
        d->m_headerBlockDone = true;
        d->m_refusal = d->checkRedirect();
        if (!d->m_refusal.isEmpty())
            return 0;
    } else {
        d->m_response.headerLines.append(line);
    }
    return length;
}

size_t HttpClient::Private::onWrite(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const size_t length = size * count;
    d->queueHeaders();
    if (d->m_response.body.size() + qint64(length) > d->m_maxAnswerBytes) {
        d->m_refusal = QStringLiteral("The answer is larger than ") + megabytes(d->m_maxAnswerBytes);
        return 0;
    }
    d->m_response.body.append(data, qsizetype(length));
    return length;
}

// Any byte moved in either direction restarts the stall time.
int HttpClient::Private::onProgress(void *userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto *d = static_cast<Private *>(userp);
    if (dlnow + ulnow != d->m_moved) {
        d->m_moved = dlnow + ulnow;
        d->m_stallTimer.start();
    }
    return 0;
}

size_t HttpClient::Private::onRead(char *data, size_t size, size_t count, void *userp) {
    auto *d = static_cast<Private *>(userp);
    const qint64 chunk = qMin(qint64(size * count), d->m_body.size() - d->m_sent);
    if (chunk <= 0)
        return 0;
    memcpy(data, d->m_body.constData() + d->m_sent, size_t(chunk));
    d->m_sent += chunk;
    d->m_events.push_back({Event::BodySent, chunk, {}});
    return size_t(chunk);
}

// A redirect that keeps the method sends the body again from its start.
int HttpClient::Private::onSeek(void *userp, curl_off_t offset, int origin) {
    auto *d = static_cast<Private *>(userp);
    if (origin != SEEK_SET || offset < 0 || offset > d->m_body.size())
        return CURL_SEEKFUNC_CANTSEEK;
    d->m_sent = offset;
    return CURL_SEEKFUNC_OK;
}

HttpClient::HttpClient(HttpClientSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), d(std::make_unique<Private>(this)) {}

HttpClient::~HttpClient() = default;

void HttpClient::start(const HttpRequest &request) {
    abort();
    emit headersAboutToBeSent();
    d->begin(request, m_settings);
    d->flush();
}

void HttpClient::abort() {
    d->abort();
    d->flush();
}

bool HttpClient::busy() const {
    return d->busy;
}

std::optional<QString> headerAfter(const QList<QByteArray> &headerLines, const QString &prefix) {
    for (const QByteArray &line : headerLines) {
        const QString text = QString::fromLatin1(line);
        const qsizetype at = text.indexOf(prefix);
        if (at >= 0)
            return text.sliced(at + prefix.size());
    }
    return std::nullopt;
}
