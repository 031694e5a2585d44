// Performs the OAuth 1.0a login and the signed calls of the logged-in user against a service.
#pragma once

#include "service/HttpClient.h"
#include "service/OAuthSignature.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

struct OAuthTokenPair {
    QString token;
    QString secret;
};

// The token and its secret of a token answer ("oauth_token=...&oauth_token_secret=...&..."); none when a key
// or the required text is missing.
std::optional<OAuthTokenPair> parseTokenAnswer(const QString &text, const QString &required = {});

// A client of a service that authorises requests with OAuth 1.0a (HMAC-SHA1, out-of-band callback, PIN
// verifier): the three-legged login and signed calls of the logged-in user. Each request runs on a fresh
// HttpClient; every request ends in finished(). The client knows nothing of the service: endpoints,
// credentials, Referer and User-Agent come from its owner. Delete it with deleteLater() from finished().
class OAuthClient : public QObject {
    Q_OBJECT

public:
    // Which kind of request ran last.
    enum class Exchange { Call, RequestToken, AccessToken };

    OAuthClient(const QString &consumerKey, const QString &consumerSecret, QObject *parent = nullptr);
    ~OAuthClient() override;

    void setEndpoints(const QUrl &requestToken, const QUrl &accessToken, const QUrl &authorize,
                      const QString &callbackConfirmation);
    void setStoredLogin(const QString &token, const QString &tokenSecret);
    void setReferer(const QByteArray &referer) { m_referer = referer; }
    void setUserAgent(const QByteArray &agent) { m_userAgent = agent; }
    // Answers are decoded as UTF-8 when set, else in the system's 8-bit code page.
    void setUtf8Answers(bool utf8) { m_utf8Answers = utf8; }
    // Receives the diagnostic log; secrets appear in it as "<hidden>". Unset: no log.
    void setDiagnosticLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // Opens the authorisation page; unset, the page is not opened.
    std::function<void(const QUrl &)> openBrowser;

    // Starts the login: fetches a request token and opens the authorisation page; finished() follows.
    void login();
    // Exchanges the request token and the PIN (white space around it left out) for the access token;
    // finished() follows.
    void continuePinLogin(const QString &pin);
    QUrl authorizationUrl() const;

    // A signed form request. data holds name=value pairs joined by "&", already encoded with oauthEncode;
    // they are signed and sent as written; finished() follows.
    void call(const QByteArray &method, const QUrl &url, const QByteArray &data);
    // A signed POST with a body of its own; method goes into the signature only. finished() follows.
    void upload(const QByteArray &method, const QUrl &url, const QByteArray &body,
                const QByteArray &contentType);
    // Ends the request under way; it ends as a failed one.
    void abort();

    int lastStatus() const { return m_lastStatus; }
    Exchange exchange() const { return m_exchange; }
    const QString &answerText() const { return m_answerText; }
    const QList<QByteArray> &answerHeaders() const { return m_answerHeaders; }
    // The transport's error text when the last request did not get an answer.
    const QString &transportError() const { return m_transportError; }
    HttpResponse::Failure transportFailure() const { return m_failure; }
    const QString &token() const { return m_token; }
    const QString &accessToken() const { return m_accessToken; }
    const QString &accessTokenSecret() const { return m_accessTokenSecret; }
    // The pieces of the last signature.
    const QByteArray &signatureBase() const { return m_signatureBase; }
    const QByteArray &signature() const { return m_signature; }
    const QByteArray &nonce() const { return m_parameters.nonce; }
    const QByteArray &timestamp() const { return m_parameters.timestamp; }

signals:
    // A login leg or an asynchronous call has ended.
    void finished();
    void bodySent(qint64 count);
    // A new HttpClient carries the next request.
    void httpClientCreated(HttpClient *client);

private:
    void sign(const QByteArray &method, const QUrl &url, const QByteArray &data);
    HttpClient *newHttpClient();
    void requestToken(Exchange exchange);
    void send(const QByteArray &method, const QUrl &url, const QByteArray &body,
              const QByteArray &contentType, AuthorizationLayout layout, const QString &heading);
    void takeAnswer(const HttpResponse &response);
    void onAnswer(const HttpResponse &response);
    void parseRequestToken();
    void parseAccessToken();
    void log(const QStringList &lines) const;
    QString hidden(const QString &secret) const;

    const QString m_consumerKey;
    const QString m_consumerSecret;
    QString m_token;
    QString m_tokenSecret;
    QString m_accessToken;
    QString m_accessTokenSecret;
    QString m_pin;
    QUrl m_requestTokenUrl;
    QUrl m_accessTokenUrl;
    QUrl m_authorizeUrl;
    QString m_callbackConfirmation;
    QByteArray m_referer;
    QByteArray m_userAgent;
    bool m_utf8Answers = false;
    std::function<void(const QString &)> m_log;

    Exchange m_exchange = Exchange::Call;
    OAuthParameters m_parameters;
    QByteArray m_signatureBase;
    QByteArray m_signature;
    QPointer<HttpClient> m_http;
    int m_lastStatus = 0;
    QString m_answerText;
    QList<QByteArray> m_answerHeaders;
    QString m_transportError;
    HttpResponse::Failure m_failure = HttpResponse::Failure::None;
    QStringList m_sentLog; // what the log says once the request under way has gone out
};
