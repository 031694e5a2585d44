/*
 * Sends one picture anonymously and turns the reply into an UploadOutcome. UploadAnonymous POSTs
 * the raw bytes to apiUrl's /2/upload.xml with the key and file name in the query, and relays
 * bodySent to the progress object. After a transport failure it stops there. Otherwise the
 * rate-limit headers go first into two function-local statics, which AnonRemaining, AnonReset and
 * the 429 message read. The body is then classified, and a good answer's links are copied into
 * LastImage().
 */
#include "UploadImgur.h"

#include "HttpClient.h"
#include "LibraryXML.h"
#include "StatusLine.h"
#include "TextEncoding.h"
#include "TextHelpers.h"

#include <QFileInfo>
#include <QLocale>
#include <optional>

namespace {

// These function-local statics are shared by every upload. They hold 0 until the first answer,
// then the header's value, or -1 when the header is missing.
qint32 &RemainingSlot() {
    static qint32 remaining = 0;
    return remaining;
}

qint64 &ResetSlot() {
    static qint64 reset = 0;
    return reset;
}

const QByteArray kAppSuffix = "_Shotlyn";

// The file's name for the query. "&" and "=" are encoded as well, so that a file name cannot add or replace
// parameters of the request.
QByteArray UploadName(const QString &fileName) {
    // The suffix is appended before encoding, so it gets the same escaping as the name.
    QByteArray name = UrlEncodeAnsi(fileName.toLocal8Bit() + kAppSuffix);
    name.replace('&', "%26");
    name.replace('=', "%3D");
    return name;
}

QUrl UploadUrl(const ServiceConfig &config, const QByteArray &name) {
    // StripTrailingSlash keeps an apiUrl ending in "/" from producing "//2/upload.xml"; the same
    // encoded name fills both name and title.
    const QByteArray url = config.apiUrl.toEncoded(QUrl::StripTrailingSlash) +
                           "/2/upload.xml?key=" + QUrl::toPercentEncoding(config.anonKey) +
                           "&type=file&name=" + name + "&title=" + name;
    return QUrl::fromEncoded(url, QUrl::TolerantMode);
}

QByteArray SiteReferer(const ServiceConfig &config) {
    QByteArray referer = config.siteUrl.toEncoded();
    if (!referer.endsWith('/'))
        referer.append('/');
    return referer;
}

// The rest of the first header line that contains the prefix, as the line is written.
std::optional<QString> HeaderAfter(const QList<QByteArray> &lines, const QString &prefix) {
    for (const QByteArray &line : lines) {
        const QString text = QString::fromLatin1(line);
        // The match is case-sensitive and may sit anywhere in the line; the first matching line
        // wins, and everything after the prefix is returned.
        const qsizetype at = text.indexOf(prefix);
        if (at >= 0)
            return text.sliced(at + prefix.size());
    }
    return std::nullopt;
}

QString NotANumber(const QString &value) {
    return QStringLiteral("'%1' is not a valid integer value").arg(value);
}

QString TimeOfDay(qint64 unixSeconds) {
    return QLocale::system().toString(UnixToLocal(unixSeconds).time(), QLocale::ShortFormat);
}

// Reads the rate-limit headers into AnonRemaining and AnonReset; the conversion error's text when a value is
// no number.
std::optional<QString> ReadRateLimits(const QList<QByteArray> &lines) {
    // Each slot is set to -1 before its header is looked at, so a missing header leaves -1 rather
    // than the previous answer's value.
    RemainingSlot() = -1;
    if (const auto value = HeaderAfter(lines, QStringLiteral("X-RateLimit-Remaining: "))) {
        bool ok = false;
        const qint32 remaining = value->toInt(&ok);
        if (!ok)
            return NotANumber(*value);
        RemainingSlot() = remaining;
    }
    ResetSlot() = -1;
    if (const auto value = HeaderAfter(lines, QStringLiteral("X-RateLimit-Reset: "))) {
        bool ok = false;
        const qint64 reset = value->toLongLong(&ok);
        if (!ok)
            return NotANumber(*value);
        ResetSlot() = reset;
    }
    return std::nullopt;
}

void ReportRateLimits(const QList<QByteArray> &lines, UploadOutcome &outcome) {
    if (const auto error = ReadRateLimits(lines)) {
        outcome.slotsLabel = QStringLiteral("Error gathering x-rate");
        outcome.notices.append(*error);
        return;
    }
    const QString reset = QStringLiteral(" (Reset: ") + TimeOfDay(ResetSlot()) + QLatin1Char(')');
    const qint32 remaining = RemainingSlot();
    // A remaining count below 1, including the -1 of a missing header, is shown as "0".
    outcome.slotsLabel = (remaining < 1 ? QStringLiteral("0") : QString::number(remaining / 10)) + reset;
}

UploadError TransportError(HttpResponse::Failure failure) {
    switch (failure) {
    case HttpResponse::Failure::TimedOut:
        return UploadError::TimedOut;
    case HttpResponse::Failure::Aborted:
        return UploadError::Cancelled;
    default:
        return UploadError::Network;
    }
}

// The service's own explanation in an error answer, if it gave one.
QString ServiceErrorText(const QString &answer) {
    // GetXMLItem is tried with xmTT_ and then xmGoogle_, and the first non-empty result is used.
    // An empty result means the service gave no text.
    const QString message = GetXMLItem(answer, QStringLiteral("message"), QStringLiteral("error"), xmTT_);
    if (!message.isEmpty())
        return message;
    return GetXMLItem(answer, QStringLiteral("message"), QStringLiteral("error"), xmGoogle_);
}

QString RateLimitedMessage() {
    // ResetSlot is read here, so the rate-limit headers must be read before the answer is
    // classified.
    if (ResetSlot() < 0)
        return QStringLiteral("The upload limit of the service is reached; try again later.");
    return QStringLiteral("The upload limit of the service is reached; it resets at %1.")
        .arg(TimeOfDay(ResetSlot()));
}

UploadOutcome Rejected(const QString &answer, const QString &fallback) {
    UploadOutcome outcome;
    outcome.error = UploadError::Rejected;
    const QString serviceText = ServiceErrorText(answer);
    outcome.message = QStringLiteral("Send Error: ") + (serviceText.isEmpty() ? fallback : serviceText);
    return outcome;
}

ImgurLinkData ReadLinks(const QString &answer) {
    const QString links = QStringLiteral("links");
    ImgurLinkData data;
    data.Original = GetXMLItem(answer, QStringLiteral("original"), links, xmTT_);
    // A link of four or more characters that does not start with "http", in any case, is
    // discarded. ReadAnswer then treats the answer as rejected.
    if (data.Original.size() >= 4 && data.Original.left(4).toLower() != QLatin1String("http"))
        data.Original.clear();
    data.deletepage = GetXMLItem(answer, QStringLiteral("delete_page"), links, xmTT_);
    data.imgurpage = GetXMLItem(answer, QStringLiteral("imgur_page"), links, xmTT_);
    return data;
}

// What the answer means once it has arrived; the slots label is already known.
UploadOutcome ReadAnswer(const HttpResponse &response) {
    int bomLength = 0;
    const QString answer = textenc::Decode(response.body, textenc::Detect(response.body, &bomLength));
    // Maintenance is checked first, so that text in the body wins even over a 429 or an error
    // status.
    if (answer.contains(QLatin1String("Scheduled maintenance"))) {
        UploadOutcome outcome;
        outcome.error = UploadError::Maintenance;
        return outcome;
    }
    if (response.status == 429) {
        UploadOutcome outcome;
        outcome.error = UploadError::RateLimited;
        outcome.message = RateLimitedMessage();
        return outcome;
    }
    if (response.status < 200 || response.status > 299)
        return Rejected(answer,
                        QStringLiteral("the service answered with HTTP status %1").arg(response.status));
    UploadOutcome outcome;
    outcome.links = ReadLinks(answer);
    if (outcome.links.Original.isEmpty())
        return Rejected(answer, QStringLiteral("the service's answer holds no link to the picture"));
    return outcome;
}

void KeepLinks(const ImgurLinkData &links) {
    // Only the three link fields of the last image are replaced; its other data stay as they were.
    ImgurLinkData &last = LastImage().Links;
    last.Original = links.Original;
    last.imgurpage = links.imgurpage;
    last.deletepage = links.deletepage;
}

} // namespace

HttpClientSettings AnonymousClientSettings(const ServiceConfig &config) {
    HttpClientSettings settings;
    settings.userAgent =
        "Mozilla/5.0 (Windows; U; Windows NT 6.0; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3";
    settings.accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    settings.acceptLanguage = "en-us,en;q=0.5";
    settings.connection = "keep-alive";
    settings.referer = SiteReferer(config);
    settings.contentType = "application/x-www-form-urlencoded";
    settings.http10 = true;
    settings.maxRedirects = 5;
    settings.timeoutMs = 30000;
    return settings;
}

UploadOutcome UploadAnonymous(HttpClient &client, const ServiceConfig &config, const QString &fPath,
                              const QByteArray &fMemory, const QString &fType, StatusLine &status,
                              UploadProgress &progress) {
    QString type = fType;
    RemoveAll(type, QStringLiteral("."), false);
    const QString fileName = QFileInfo(fPath).fileName();
    const QByteArray name = UploadName(fileName);
    status.SetStatus(QStringLiteral("Sending picture (") + type + QStringLiteral(")... ") +
                     SizeToText(fMemory.size()) + QStringLiteral(" - ") + fileName);
    status.ProcessPendingEvents();

    HttpRequest request;
    request.method = "POST";
    request.url = UploadUrl(config, name);
    request.body = fMemory;
    // The body is the picture's raw bytes, whatever the content type says.
    request.extraHeaders.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    progress.UploadStarted(fMemory.size());
    client.SetReferer(SiteReferer(config));

    const QMetaObject::Connection sent = QObject::connect(
        &client, &HttpClient::bodySent, &client, [&progress](qint64 count) { progress.BodySent(count); });
    const HttpResponse response = client.Exec(request);
    QObject::disconnect(sent);

    if (response.Failed()) {
        // A failed transport reads no rate limits, so AnonRemaining and AnonReset keep the
        // previous answer's values.
        progress.UploadFailed();
        UploadOutcome outcome;
        outcome.error = TransportError(response.failure);
        outcome.message = QStringLiteral("Send Error: ") + response.errorText;
        return outcome;
    }
    UploadOutcome rates;
    // The rates go into a separate outcome because ReadAnswer starts a fresh one. Reading them
    // first also gives RateLimitedMessage the new reset time.
    ReportRateLimits(response.headerLines, rates);
    UploadOutcome outcome = ReadAnswer(response);
    outcome.slotsLabel = rates.slotsLabel;
    outcome.notices = rates.notices;
    // Links are kept only when Ok() holds, so a rejection leaves LastImage() unchanged.
    if (outcome.Ok())
        KeepLinks(outcome.links);
    return outcome;
}

qint32 AnonRemaining() {
    return RemainingSlot();
}

qint64 AnonReset() {
    return ResetSlot();
}
