// Sends HTTP requests through libcurl on the Qt event loop, only to secure or local addresses.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

// The fixed settings of one HTTP client; each request it makes carries them.
struct HttpClientSettings {
    QByteArray userAgent;
    QByteArray accept;
    QByteArray acceptLanguage; // empty: no header
    QByteArray connection;     // empty: no header
    QByteArray referer;        // empty: no header
    QByteArray contentType;    // for requests with a body
    bool http10 = true;        // HTTP/1.0 in the request line
    int maxRedirects = 5;
    // A request ends as timed out when no byte has moved either way for this long; a transfer that keeps
    // moving is never cut off, however long it takes.
    int stallTimeoutMs = 30000;
    // A request also ends as timed out when fewer than minBytesPerSecond move for minRateSeconds on end: a
    // peer that sends a byte now and then, always just inside the stall time, would otherwise hold it for
    // ever. 0 turns the check off.
    long minBytesPerSecond = 100;
    long minRateSeconds = 30;
    // A longer answer body ends the request; the service's answers are small XML or text.
    qint64 maxAnswerBytes = 4 * 1024 * 1024;
    // Plain HTTP to hosts off this machine too (a custom uploader the user consented to send in clear text
    // to). A redirect still never leaves HTTPS.
    bool allowPlainHttp = false;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body; // sent as it is; shared, not copied
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
};

// True for HTTPS, and for plain HTTP to this machine: nothing else is sent in clear text.
bool isSecureOrLocal(const QUrl &url);

struct HttpResponse {
    enum class Failure { None, Network, TimedOut, Aborted };
    Failure failure = Failure::None;
    QString errorText;             // the transport's own text when failure is not None
    int status = 0;                // the final answer's status code
    QList<QByteArray> headerLines; // the final answer's header lines, without line ends
    QByteArray body;
    QUrl effectiveUrl; // where the final answer came from, after redirects

    bool failed() const { return failure != Failure::None; }
};

// The rest of the first header line that contains the prefix, as the line is written; nothing when no line
// does.
std::optional<QString> headerAfter(const QList<QByteArray> &headerLines, const QString &prefix);

// An HTTP client on libcurl, driven by the Qt event loop of the user-interface thread: events arrive there,
// and a synchronous call keeps the loop running while it waits. One request at a time.
// Requests go only where isSecureOrLocal() allows (with allowPlainHttp, plain HTTP to any host too); a
// redirect never leaves HTTPS, never goes where the request itself could not and never carries a request body
// to another host.
class HttpClient : public QObject {
    Q_OBJECT

public:
    explicit HttpClient(HttpClientSettings settings, QObject *parent = nullptr);
    ~HttpClient() override;

    const HttpClientSettings &settings() const { return m_settings; }
    void setReferer(const QByteArray &referer) { m_settings.referer = referer; }

    // Starts a request; finished() follows.
    void start(const HttpRequest &request);
    // Ends the running request; it finishes with Failure::Aborted.
    void abort();
    bool busy() const;

signals:
    void headersAboutToBeSent();
    void bodySent(qint64 count); // a chunk of the body went out
    void headersReceived(int status, const QList<QByteArray> &headerLines);
    void finished(const HttpResponse &response);

private:
    class Private;
    HttpClientSettings m_settings;
    std::unique_ptr<Private> d;
};
