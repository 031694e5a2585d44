#include "service/OAuthClient.h"

#include "text/TextEncoding.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <utility>

namespace {

const QString kRule = QStringLiteral("----------------------------------");

QByteArray latin1(const QString &text) {
    return text.toLatin1();
}

QString headerText(const QList<QByteArray> &lines) {
    QStringList texts;
    for (const QByteArray &line : lines)
        texts.append(QString::fromLatin1(line));
    return texts.join(QLatin1Char('\n'));
}

// A token answer's secret never reaches the log.
QString withoutSecrets(QString text) {
    static const QRegularExpression secret(QStringLiteral("oauth_token_secret=[^&\\r\\n]*"));
    return text.replace(secret, QStringLiteral("oauth_token_secret=<hidden>"));
}

} // namespace

OAuthClient::OAuthClient(const QString &consumerKey, const QString &consumerSecret, QObject *parent)
    : QObject(parent), m_consumerKey(consumerKey), m_consumerSecret(consumerSecret) {}

OAuthClient::~OAuthClient() = default;

void OAuthClient::setEndpoints(const QUrl &requestToken, const QUrl &accessToken, const QUrl &authorize,
                               const QString &callbackConfirmation) {
    m_requestTokenUrl = requestToken;
    m_accessTokenUrl = accessToken;
    m_authorizeUrl = authorize;
    m_callbackConfirmation = callbackConfirmation;
}

void OAuthClient::setStoredLogin(const QString &token, const QString &tokenSecret) {
    m_accessToken = m_token = token;
    m_accessTokenSecret = m_tokenSecret = tokenSecret;
}

QString OAuthClient::hidden(const QString &secret) const {
    return secret.isEmpty() ? QString() : QStringLiteral("<hidden>");
}

void OAuthClient::log(const QStringList &lines) const {
    if (m_log)
        m_log(lines.join(QLatin1Char('\n')));
}

void OAuthClient::sign(const QByteArray &method, const QUrl &url, const QByteArray &data) {
    m_parameters.consumerKey = latin1(m_consumerKey);
    m_parameters.nonce = oauthNonce();
    m_parameters.timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    m_parameters.token = latin1(m_token);
    m_parameters.verifier = latin1(m_pin);
    // The out-of-band callback is named in both token exchanges of a login, never in a call.
    m_parameters.callback = m_exchange != Exchange::Call;
    const QStringList entries = oauthSignedEntries(data, m_parameters);
    log(entries);
    m_signatureBase = oauthSignatureBase(method, url.toEncoded(), entries);
    log({QStringLiteral("- Generate Base URL -"),
         QStringLiteral("base=") + QString::fromLatin1(m_signatureBase), kRule});
    m_signature = oauthHmacSha1(m_signatureBase, oauthSigningKey(m_consumerSecret, m_tokenSecret));
    log({QStringLiteral("- Build Signature -"), QStringLiteral("SignKey=<hidden>"),
         QStringLiteral("TokenSecret=") + hidden(m_tokenSecret),
         QStringLiteral("Signature=") + QString::fromLatin1(m_signature), kRule});
}

HttpClient *OAuthClient::newHttpClient() {
    if (m_http) {
        m_http->disconnect(this);
        m_http->abort();
        m_http->deleteLater();
    }
    HttpClientSettings settings;
    settings.userAgent = m_userAgent;
    settings.accept = "*/*";
    settings.referer = m_referer;
    settings.http10 = false;
    m_http = new HttpClient(settings, this);
    connect(m_http, &HttpClient::headersReceived, this, [this](int, const QList<QByteArray> &lines) {
        m_answerHeaders = lines;
        log({QStringLiteral("- Socket Header End -"), headerText(lines), kRule});
    });
    emit httpClientCreated(m_http);
    return m_http;
}

void OAuthClient::login() {
    m_lastStatus = 0;
    m_token.clear();
    m_tokenSecret.clear();
    requestToken(Exchange::RequestToken);
}

void OAuthClient::continuePinLogin(const QString &pin) {
    // A PIN copied from the page often brings a space or a line break along.
    m_pin = pin.trimmed();
    requestToken(Exchange::AccessToken);
}

QUrl OAuthClient::authorizationUrl() const {
    QUrl url = m_authorizeUrl;
    url.setQuery(QStringLiteral("oauth_token=") + m_token);
    return url;
}

void OAuthClient::requestToken(Exchange exchange) {
    m_exchange = exchange;
    const bool first = exchange == Exchange::RequestToken;
    if (first) {
        m_token.clear();
        m_tokenSecret.clear();
        m_accessToken.clear();
        m_accessTokenSecret.clear();
        m_pin.clear();
    }
    const QUrl url = first ? m_requestTokenUrl : m_accessTokenUrl;
    sign("GET", url, {});
    send("GET", url, {}, {}, first ? AuthorizationLayout::RequestToken : AuthorizationLayout::AccessToken,
         first ? QStringLiteral("- Request Token Start -") : QStringLiteral("- Request Access Start -"));
}

void OAuthClient::call(const QByteArray &method, const QUrl &url, const QByteArray &data) {
    m_exchange = Exchange::Call;
    m_pin.clear();
    sign(method, url, data);
    send(method, url, data, "application/x-www-form-urlencoded", AuthorizationLayout::Call,
         QStringLiteral("- Generic Request Start -"));
}

void OAuthClient::upload(const QByteArray &method, const QUrl &url, const QByteArray &body,
                         const QByteArray &contentType) {
    m_exchange = Exchange::Call;
    m_pin.clear();
    sign(method, url, {});
    send("POST", url, body, contentType, AuthorizationLayout::Upload,
         QStringLiteral("- Generic Upload Start -"));
}

void OAuthClient::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                       const QByteArray &contentType, AuthorizationLayout layout, const QString &heading) {
    m_answerText.clear();
    m_answerHeaders.clear();
    m_transportError.clear();
    m_failure = HttpResponse::Failure::None;
    m_parameters.token =
        latin1(layout == AuthorizationLayout::Call || layout == AuthorizationLayout::Upload ? m_accessToken
                                                                                            : m_token);
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    request.extraHeaders.append({"Authorization", oauthAuthorization(layout, m_parameters, m_signature)});
    if (!contentType.isEmpty())
        request.extraHeaders.append({"Content-Type", contentType});
    const QString callData = layout == AuthorizationLayout::Call ? QString::fromLatin1(body) : QString();
    log({heading, QStringLiteral("url=") + url.toString(), QStringLiteral("data=") + callData, kRule});
    m_sentLog = {};
    if (layout == AuthorizationLayout::Call || layout == AuthorizationLayout::Upload)
        m_sentLog = {QStringLiteral("SENT DATA=") + QString::number(body.size()),
                     QStringLiteral("CALL DATA=") + callData, kRule};

    HttpClient *http = newHttpClient();
    connect(http, &HttpClient::bodySent, this, &OAuthClient::bodySent);
    if (!isSecureOrLocal(url)) {
        HttpResponse refused;
        refused.failure = HttpResponse::Failure::Network;
        refused.errorText = QStringLiteral("A signed request is sent over HTTPS only: ") + url.toString();
        QTimer::singleShot(0, this, [this, refused] { onAnswer(refused); });
        return;
    }
    connect(http, &HttpClient::finished, this, &OAuthClient::onAnswer);
    http->start(request);
}

void OAuthClient::takeAnswer(const HttpResponse &response) {
    m_failure = response.failure;
    m_transportError = response.errorText;
    m_lastStatus = response.failed() ? 0 : response.status;
    if (!response.failed())
        m_answerHeaders = response.headerLines;
    m_answerText =
        textenc::decode(response.body, m_utf8Answers ? TextEncoding::Utf8 : TextEncoding::Local8Bit);
    log({QStringLiteral("- Request Done Socket DocEnd -"),
         QStringLiteral("result=") + withoutSecrets(m_answerText),
         QStringLiteral("status code=") + QString::number(m_lastStatus),
         QStringLiteral("headers=") + headerText(m_answerHeaders),
         QStringLiteral("REASON=") + m_transportError});
}

void OAuthClient::onAnswer(const HttpResponse &response) {
    takeAnswer(response);
    if (!m_sentLog.isEmpty())
        log(std::exchange(m_sentLog, {}));
    if (m_lastStatus == 200) {
        if (m_exchange == Exchange::RequestToken) {
            parseRequestToken();
            if (m_lastStatus == 200 && openBrowser)
                openBrowser(authorizationUrl());
        } else if (m_exchange == Exchange::AccessToken) {
            parseAccessToken();
        }
    }
    emit finished();
}

void OAuthClient::parseRequestToken() {
    const std::optional<OAuthTokenPair> pair = parseTokenAnswer(m_answerText, m_callbackConfirmation);
    if (!pair) {
        m_lastStatus = 0;
        return;
    }
    m_token = pair->token;
    m_tokenSecret = pair->secret;
    log({QStringLiteral("- Parse Token and TokenSecret -"), QStringLiteral("Token=") + m_token,
         QStringLiteral("TokenSecret=") + hidden(m_tokenSecret), kRule});
}

void OAuthClient::parseAccessToken() {
    const std::optional<OAuthTokenPair> pair = parseTokenAnswer(m_answerText);
    if (!pair) {
        m_lastStatus = 0;
        return;
    }
    m_accessToken = m_token = pair->token;
    m_accessTokenSecret = m_tokenSecret = pair->secret;
    log({QStringLiteral("- Parse Access Data -"), QStringLiteral("AccessToken=") + m_accessToken,
         QStringLiteral("AccessTokenSecret=") + hidden(m_accessTokenSecret), kRule});
}

void OAuthClient::abort() {
    if (m_http)
        m_http->abort();
}

namespace {

// The value after the first "name" up to the next "&", cut before a line break.
QString tokenValue(const QString &text, QLatin1StringView name) {
    QString value = text.mid(text.indexOf(name) + name.size());
    const qsizetype amp = value.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        value.truncate(amp);
    const qsizetype lineEnd = value.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        value.truncate(lineEnd);
    return value;
}

} // namespace

std::optional<OAuthTokenPair> parseTokenAnswer(const QString &text, const QString &required) {
    const QLatin1StringView token("oauth_token=");
    const QLatin1StringView secret("oauth_token_secret=");
    if (!text.contains(required) || !text.contains(token) || !text.contains(secret))
        return std::nullopt;
    return OAuthTokenPair{tokenValue(text, token), tokenValue(text, secret)};
}
