/*
 * Sends a picture without a login. start builds a POST whose query carries the key, the name and
 * the title and whose body is the raw picture bytes, and it hands this to the one HttpClient the
 * object owns. The client's bodySent feeds the UploadProgress held from start until the end of the
 * upload. finished goes to onFinished, which turns a transport failure straight into an outcome,
 * or else reads the rate-limit headers and the decoded XML answer into one UploadOutcome emitted
 * through finished.
 */
#include "service/AnonymousUpload.h"

#include "platform/StatusLine.h"
#include "service/HttpClient.h"
#include "service/TextHelpers.h"
#include "text/TextEncoding.h"
#include "xml/LineXmlDocument.h"

#include <QFileInfo>
#include <QLocale>
#include <optional>
#include <utility>

namespace {

// Appended to the file name to form each upload's name.
const QByteArray kAppSuffix = "_Shotlyn";

// The file's name for the query. "&" and "=" are encoded as well, so that a file name cannot add or replace
// parameters of the request.
QByteArray uploadName(const QString &fileName) {
    // The name is taken in the local 8-bit encoding before percent-encoding.
    QByteArray name = urlEncodeAnsi(fileName.toLocal8Bit() + kAppSuffix);
    name.replace('&', "%26");
    name.replace('=', "%3D");
    return name;
}

QUrl uploadUrl(const ServiceConfig &config, const QByteArray &name) {
    // Built as bytes so the already encoded name is not encoded twice; name and title get the same
    // value.
    const QByteArray url = config.apiUrl.toEncoded(QUrl::StripTrailingSlash) +
                           "/2/upload.xml?key=" + QUrl::toPercentEncoding(config.anonKey) +
                           "&type=file&name=" + name + "&title=" + name;
    return QUrl::fromEncoded(url, QUrl::TolerantMode);
}

QByteArray siteReferer(const ServiceConfig &config) {
    QByteArray referer = config.siteUrl.toEncoded();
    // One slash is added only when none ends the text; a site ending in several slashes keeps
    // them.
    if (!referer.endsWith('/'))
        referer.append('/');
    return referer;
}

QString notANumber(const QString &value) {
    return QStringLiteral("'%1' is not a valid integer value").arg(value);
}

QString timeOfDay(qint64 unixSeconds) {
    // The reset time is shown as a local time of day in the system's short format.
    return QLocale::system().toString(unixToLocal(unixSeconds).time(), QLocale::ShortFormat);
}

// The service's own explanation in an error answer, if it gave one.
QString serviceErrorText(const QString &answer) {
    // The ItemLines form is tried first and CutNodes only when it yields nothing.
    const QString message =
        readXmlItem(answer, QStringLiteral("message"), QStringLiteral("error"), XmlReshape::ItemLines);
    if (!message.isEmpty())
        return message;
    return readXmlItem(answer, QStringLiteral("message"), QStringLiteral("error"), XmlReshape::CutNodes);
}

UploadOutcome rejected(const QString &answer, const QString &fallback) {
    UploadOutcome outcome;
    outcome.error = UploadError::Rejected;
    const QString serviceText = serviceErrorText(answer);
    // The service's own text wins over fallback.
    outcome.message = QStringLiteral("Send Error: ") + (serviceText.isEmpty() ? fallback : serviceText);
    return outcome;
}

ImageLinks readLinks(const QString &answer) {
    const QString links = QStringLiteral("links");
    ImageLinks data;
    // The direct link comes from original; each of the three links is empty when its item is
    // missing.
    data.direct = readXmlItem(answer, QStringLiteral("original"), links, XmlReshape::ItemLines);
    data.deletePage = readXmlItem(answer, QStringLiteral("delete_page"), links, XmlReshape::ItemLines);
    data.page = readXmlItem(answer, QStringLiteral("imgur_page"), links, XmlReshape::ItemLines);
    return data;
}

} // namespace

UploadError uploadErrorFor(HttpResponse::Failure failure) {
    // Every failure kind other than time-out and abort is reported as a network error.
    switch (failure) {
    case HttpResponse::Failure::TimedOut:
        return UploadError::TimedOut;
    case HttpResponse::Failure::Aborted:
        return UploadError::Cancelled;
    default:
        return UploadError::Network;
    }
}

// Fixed browser-style headers, HTTP/1.0, at most 5 redirects and a stall timeout of 30000 ms.
HttpClientSettings anonymousClientSettings(const ServiceConfig &config) {
    HttpClientSettings settings;
    settings.userAgent =
        "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3";
    settings.accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    settings.acceptLanguage = "en-us,en;q=0.5";
    settings.connection = "keep-alive";
    settings.referer = siteReferer(config);
    settings.contentType = "application/x-www-form-urlencoded";
    settings.http10 = true;
    settings.maxRedirects = 5;
    settings.stallTimeoutMs = 30000;
    return settings;
}

AnonymousUpload::AnonymousUpload(const ServiceConfig &config, QObject *parent)
    : AnonymousUpload(config, anonymousClientSettings(config), parent) {}

AnonymousUpload::AnonymousUpload(const ServiceConfig &config, const HttpClientSettings &settings,
                                 QObject *parent)
    : QObject(parent), m_config(config), m_client(settings) {
    // Progress reaches the caller only while m_progress is set, between start and onFinished.
    connect(&m_client, &HttpClient::bodySent, this, [this](qint64 count) {
        if (m_progress)
            m_progress->bodySent(count);
    });
    connect(&m_client, &HttpClient::finished, this, &AnonymousUpload::onFinished);
}

void AnonymousUpload::start(const QString &path, const QByteArray &bytes, const QString &type,
                            StatusLine &status, UploadProgress &progress) {
    QString typeText = type;
    removeAll(typeText, QStringLiteral("."), false);
    const QString fileName = QFileInfo(path).fileName();
    const QByteArray name = uploadName(fileName);
    status.setStatus(QStringLiteral("Sending picture (") + typeText + QStringLiteral(")... ") +
                     sizeToText(bytes.size()) + QStringLiteral(" - ") + fileName);
    status.processPendingEvents();

    HttpRequest request;
    request.method = "POST";
    request.url = uploadUrl(m_config, name);
    request.body = bytes;
    // The body is the picture's raw bytes, whatever the content type says.
    request.extraHeaders.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    // A pointer to the caller's object, which must outlive the upload.
    m_progress = &progress;
    progress.uploadStarted(bytes.size());
    // The referer is also set on every start, besides the settings given at construction.
    m_client.setReferer(siteReferer(m_config));
    m_client.start(request);
}

void AnonymousUpload::abort() {
    m_client.abort();
}

void AnonymousUpload::onFinished(const HttpResponse &response) {
    // Taken and cleared first, so later bodySent signals no longer reach it.
    UploadProgress *progress = std::exchange(m_progress, nullptr);
    if (response.failed()) {
        if (progress)
            progress->uploadFailed();
        UploadOutcome outcome;
        outcome.error = uploadErrorFor(response.failure);
        outcome.message = QStringLiteral("Send Error: ") + response.errorText;
        emit finished(outcome);
        return;
    }
    // The rate limits are read into a separate outcome and copied over once readAnswer has built
    // its own.
    UploadOutcome rates;
    reportRateLimits(response.headerLines, rates);
    UploadOutcome outcome = readAnswer(response);
    outcome.slotsLabel = rates.slotsLabel;
    outcome.notices = rates.notices;
    emit finished(outcome);
}

// Reads the rate-limit headers into remaining() and reset(); the conversion error's text when a value is
// no number.
std::optional<QString> AnonymousUpload::readRateLimits(const QList<QByteArray> &lines) {
    // -1 means no such header; an unreadable Remaining value returns before Reset is read, leaving
    // m_reset as it was.
    m_remaining = -1;
    if (const auto value = headerAfter(lines, QStringLiteral("X-RateLimit-Remaining: "))) {
        bool ok = false;
        const qint32 remaining = value->toInt(&ok);
        if (!ok)
            return notANumber(*value);
        m_remaining = remaining;
    }
    m_reset = -1;
    if (const auto value = headerAfter(lines, QStringLiteral("X-RateLimit-Reset: "))) {
        bool ok = false;
        const qint64 reset = value->toLongLong(&ok);
        if (!ok)
            return notANumber(*value);
        m_reset = reset;
    }
    return std::nullopt;
}

void AnonymousUpload::reportRateLimits(const QList<QByteArray> &lines, UploadOutcome &outcome) {
    if (const auto error = readRateLimits(lines)) {
        outcome.slotsLabel = QStringLiteral("Error gathering x-rate");
        outcome.notices.append(*error);
        return;
    }
    const QString reset = QStringLiteral(" (Reset: ") + timeOfDay(m_reset) + QLatin1Char(')');
    const qint32 remaining = m_remaining;
    // Slots are shown as remaining / 10, e.g. 125 gives "12 (Reset: ...)", and any value below 1
    // shows as "0".
    outcome.slotsLabel = (remaining < 1 ? QStringLiteral("0") : QString::number(remaining / 10)) + reset;
}

QString AnonymousUpload::rateLimitedMessage() const {
    // With no reset time known (-1) the message carries no time.
    if (m_reset < 0)
        return QStringLiteral("The upload limit of the service is reached; try again later.");
    return QStringLiteral("The upload limit of the service is reached; it resets at %1.")
        .arg(timeOfDay(m_reset));
}

// What the answer means once it has arrived; the slots label is already known.
UploadOutcome AnonymousUpload::readAnswer(const HttpResponse &response) const {
    int bomLength = 0;
    // The text is decoded in the encoding detected from the body's bytes.
    const QString answer = textenc::decode(response.body, textenc::detect(response.body, &bomLength));
    // Maintenance is checked before the status, so it wins even over a 429 or an error status.
    if (answer.contains(QLatin1String("Scheduled maintenance"))) {
        UploadOutcome outcome;
        outcome.error = UploadError::Maintenance;
        return outcome;
    }
    if (response.status == 429) {
        UploadOutcome outcome;
        outcome.error = UploadError::RateLimited;
        outcome.message = rateLimitedMessage();
        return outcome;
    }
    // Any status outside 200..299 is a rejection.
    if (response.status < 200 || response.status > 299)
        return rejected(answer,
                        QStringLiteral("the service answered with HTTP status %1").arg(response.status));
    UploadOutcome outcome;
    outcome.image.links = readLinks(answer);
    // Taken before filtering, so the message can say whether a link was there but dropped.
    const bool anyLink = !outcome.image.links.direct.isEmpty();
    dropUnsafeLinks(outcome.image.links);
    if (outcome.image.links.direct.isEmpty())
        return rejected(answer, anyLink
                                    ? QStringLiteral("the service's answer holds no web link to the picture")
                                    : QStringLiteral("the service's answer holds no link to the picture"));
    return outcome;
}
