/*
 * Turns the image service's JSON answers into plain values: a picture with its links, one-line
 * error texts, rate-limit figures from the answer's headers, and tokens from a token answer or
 * from a pasted address. The helpers in the anonymous namespace do the tolerant reading.
 * jsonObject turns any unreadable body into an empty object, so each reader then sees absent
 * members and falls back to its default instead of failing. Numbers that do not fit are turned
 * into 0 or left out, and a reader returns nothing only when the key part, an id or an access
 * token, is absent.
 */
#include "service/ApiV3Answer.h"

#include "service/TextHelpers.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace {

// A reset at or above this floor is taken as it stands; one below it is added to now, so "120"
// becomes now + 120.
const qint64 kUnixTimeFloor = 1000000000; // a reset below this counts seconds from now
// oneLine keeps kMaxErrorText - 3 characters and adds "...", so a cut text is exactly this long.
const qsizetype kMaxErrorText = 300;

// A host name that is no IP address makes a null QHostAddress, which is not loopback, so only
// "localhost" is matched by name.
bool isLoopback(const QUrl &url) {
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString withoutTrailingSlash(const QUrl &url) {
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// A parse error, or a body that is an array or a scalar, yields an empty object whose members all
// read as undefined.
QJsonObject jsonObject(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object();
}

// A member that may come as a number or as text ("account_id": 12 or "12").
QString textOf(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    // Only finite whole numbers under 9e15 in size become text; doubles hold every integer of that
    // size exactly. So 12 gives "12", while 12.5 or a boolean gives empty.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
    }
    return {};
}

// An absent or non-number member reads as 0, as does any value that is negative, not finite or
// above the qint32 maximum; fractions are truncated, so 2.9 gives 2.
qint32 int32Of(const QJsonValue &value) {
    const double number = value.toDouble(0);
    if (!std::isfinite(number) || number < 0 || number > 2147483647.0)
        return 0;
    return qint32(number);
}

// A picture's identifier goes into links as it is: only letters and digits are taken.
bool isPlainId(const QString &id) {
    // The id must have 1 to 64 characters, each an ASCII letter or digit; "é", '/', '.' or '?'
    // rejects it, so an id can never add path segments or a query to a link.
    return !id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.isLetterOrNumber() && c.unicode() < 128;
    });
}

QString oneLine(const QString &text) {
    // simplified() folds newlines and runs of spaces into single spaces; a 500-character text is
    // cut to 297 characters plus "...".
    QString line = text.simplified();
    if (line.size() > kMaxErrorText)
        line = line.left(kMaxErrorText - 3) + QStringLiteral("...");
    return line;
}

QString notANumber(const QString &value) {
    return QStringLiteral("'%1' is not a valid integer value").arg(value);
}

QString timeOfDay(qint64 unixSeconds) {
    return QLocale::system().toString(unixToLocal(unixSeconds).time(), QLocale::ShortFormat);
}

// The value of the header called name (any case), as written; nothing when the answer lacks it.
std::optional<QString> headerValue(const QList<QByteArray> &lines, const QByteArray &name) {
    // The first line whose name matches wins. Lines with no colon, or with a colon first, are
    // skipped. The value is trimmed and read as Latin-1.
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return std::nullopt;
}

std::optional<ApiV3Tokens> tokensFrom(const QString &access, const QString &refresh, const QString &expiresIn,
                                      const QString &username, const QString &accountId) {
    // Only the access token is required; the refresh token, name and id may stay empty.
    if (access.isEmpty())
        return std::nullopt;
    ApiV3Tokens tokens;
    tokens.accessToken = access;
    tokens.refreshToken = refresh;
    bool ok = false;
    // An expires_in that is absent, not a number, zero or negative is stored as 0, which expiresAt
    // reads as no known end.
    const qint64 seconds = expiresIn.toLongLong(&ok);
    tokens.expiresIn = ok && seconds > 0 ? seconds : 0;
    tokens.accountUsername = username;
    tokens.accountId = accountId;
    return tokens;
}

} // namespace

ApiV3LinkBases ApiV3LinkBases::forConfig(const ServiceConfig &config) {
    // The stand-in host serves every page and picture itself.
    for (const QUrl &url : {config.webUrl, config.apiUrl}) {
        if (isLoopback(url))
            return {url, url};
    }
    QString domain = config.webUrl.host();
    if (domain.startsWith(QLatin1String("www.")))
        domain = domain.mid(4);
    QUrl image;
    image.setScheme(QStringLiteral("https"));
    image.setHost(QStringLiteral("i.") + domain);
    return {config.webUrl, image};
}

// An answer without "success": true, or whose id fails isPlainId, gives nothing even when other
// members are present.
std::optional<ImageInfo> readApiV3Image(const QByteArray &body, const ApiV3LinkBases &bases) {
    const QJsonObject answer = jsonObject(body);
    if (!answer.value(QLatin1String("success")).toBool(false))
        return std::nullopt;
    const QJsonObject data = answer.value(QLatin1String("data")).toObject();
    const QString id = data.value(QLatin1String("id")).toString();
    if (!isPlainId(id))
        return std::nullopt;
    ImageInfo image;
    image.hash = id;
    image.deleteHash = data.value(QLatin1String("deletehash")).toString();
    image.name = data.value(QLatin1String("name")).toString();
    image.title = data.value(QLatin1String("title")).toString();
    image.caption = data.value(QLatin1String("description")).toString();
    image.mimeType = data.value(QLatin1String("type")).toString();
    image.animated = data.value(QLatin1String("animated")).toBool(false);
    image.width = int32Of(data.value(QLatin1String("width")));
    image.height = int32Of(data.value(QLatin1String("height")));
    image.size = int32Of(data.value(QLatin1String("size")));
    image.views = int32Of(data.value(QLatin1String("views")));
    image.bandwidth = int32Of(data.value(QLatin1String("bandwidth")));
    // datetime may come as a number or as text; it is written as UTC seconds in "yyyy-MM-dd
    // HH:mm:ss".
    const QString dateTime = textOf(data.value(QLatin1String("datetime")));
    if (!dateTime.isEmpty())
        image.dateTime = QDateTime::fromSecsSinceEpoch(dateTime.toLongLong(), Qt::UTC)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QJsonValue owner = data.value(QLatin1String("account_id"));
    // Any account_id that is present and not null counts, whatever its value.
    image.inAccount = !owner.isNull() && !owner.isUndefined();
    image.viaCurrentApi = true;

    // Only the direct link comes from the answer. The page, delete page and thumbnails are built
    // from the bases and the checked id: id "abc" gives page "<page>/abc" and thumbnails
    // "<image>/abcs.jpg" and "<image>/abcl.jpg".
    const QString page = withoutTrailingSlash(bases.page);
    const QString thumbs = withoutTrailingSlash(bases.image);
    ImageLinks &links = image.links;
    links.direct = data.value(QLatin1String("link")).toString();
    links.page = page + QLatin1Char('/') + id;
    // A deletehash that is absent or fails the plain-id check leaves deletePage empty.
    if (isPlainId(image.deleteHash))
        links.deletePage = page + QStringLiteral("/delete/") + image.deleteHash;
    links.smallSquare = thumbs + QLatin1Char('/') + id + QStringLiteral("s.jpg");
    links.largeThumbnail = thumbs + QLatin1Char('/') + id + QStringLiteral("l.jpg");
    dropUnsafeLinks(links);
    return image;
}

QString readApiV3ServiceError(const QByteArray &body) {
    const QJsonObject answer = jsonObject(body);
    const QJsonValue error = answer.value(QLatin1String("data")).toObject().value(QLatin1String("error"));
    QString text;
    // data.error may be text or an object holding message. Only when that is blank is
    // errors[0].detail tried.
    if (error.isString())
        text = error.toString();
    else if (error.isObject())
        text = error.toObject().value(QLatin1String("message")).toString();
    if (text.trimmed().isEmpty()) {
        const QJsonArray errors = answer.value(QLatin1String("errors")).toArray();
        if (!errors.isEmpty())
            text = errors.first().toObject().value(QLatin1String("detail")).toString();
    }
    return text.trimmed().isEmpty() ? QString() : oneLine(text);
}

// A 502 with an HTML body gives "502 Bad Gateway"; a status with no listed phrase, such as 418,
// gives "HTTP status 418".
QString readApiV3ErrorText(int status, const QByteArray &body) {
    const QString serviceText = readApiV3ServiceError(body);
    if (!serviceText.isEmpty())
        return serviceText;
    const QString reason = httpReasonPhrase(status);
    if (reason.isEmpty())
        return QStringLiteral("HTTP status %1").arg(status);
    return QString::number(status) + QLatin1Char(' ') + reason;
}

QString httpReasonPhrase(int status) {
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

ApiV3RateLimits readApiV3RateLimits(const QList<QByteArray> &headerLines, qint64 now) {
    ApiV3RateLimits limits;
    // Each header that is present but not a number adds a notice and then counts as absent; the
    // lambda writes into limits while pools is built.
    const auto number = [&](const QByteArray &name) -> std::optional<qint64> {
        const auto value = headerValue(headerLines, name);
        if (!value)
            return std::nullopt;
        bool ok = false;
        const qint64 result = value->toLongLong(&ok);
        if (!ok) {
            limits.notices.append(notANumber(*value));
            return std::nullopt;
        }
        return result;
    };
    // A negative reset is ignored.
    const auto absolute = [now](std::optional<qint64> reset) -> std::optional<qint64> {
        if (!reset || *reset < 0)
            return std::nullopt;
        return *reset < kUnixTimeFloor ? now + *reset : *reset;
    };
    // The client pool has no reset header.
    const struct {
        std::optional<qint64> remaining;
        std::optional<qint64> reset;
    } pools[] = {
        {number("X-RateLimit-ClientRemaining"), std::nullopt},
        {number("X-RateLimit-UserRemaining"), absolute(number("X-RateLimit-UserReset"))},
        {number("X-Post-Rate-Limit-Remaining"), absolute(number("X-Post-Rate-Limit-Reset"))},
    };
    qint64 latestReset = -1;
    qint64 resetOfSmallest = -1;
    for (const auto &pool : pools) {
        if (pool.reset)
            latestReset = std::max(latestReset, *pool.reset);
        // The smallest remaining wins and ties keep the earlier pool; a negative value competes as
        // given, then is stored as 0.
        if (pool.remaining && (limits.remaining < 0 || *pool.remaining < limits.remaining)) {
            limits.remaining = std::max<qint64>(*pool.remaining, 0);
            resetOfSmallest = pool.reset.value_or(-1);
        }
    }
    // With client 5, user 10 and post 20, remaining is 5. The client pool has no reset, so the
    // latest user or post reset is used. If user were smallest, its own reset would be used.
    limits.reset = resetOfSmallest >= 0 ? resetOfSmallest : latestReset;
    return limits;
}

QString apiV3RateLimitedMessage(qint64 reset, qint64 now) {
    if (reset < 0)
        return QStringLiteral("The upload limit of the service is reached; try again later.");
    const qint64 wait = reset - now;
    // Waits up to an hour are rounded up to whole minutes, at least one: 61 seconds gives "2
    // minutes", and 0 or a negative wait gives "1 minute". Longer waits give the local time of day
    // of the reset.
    if (wait <= 3600) {
        const qint64 minutes = std::max<qint64>(1, (wait + 59) / 60);
        return QStringLiteral("The upload limit of the service is reached; try again in %1 %2.")
            .arg(minutes)
            .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"));
    }
    return QStringLiteral("The upload limit of the service is reached; it resets at %1.")
        .arg(timeOfDay(reset));
}

QString apiV3SlotsLabel(const ApiV3RateLimits &limits) {
    // A notice takes precedence over any figures; no remaining value gives an empty label; no
    // reset gives the bare count.
    if (!limits.notices.isEmpty())
        return QStringLiteral("Error gathering x-rate");
    if (limits.remaining < 0)
        return {};
    const QString count = QString::number(limits.remaining);
    if (limits.reset < 0)
        return count;
    return count + QStringLiteral(" (Reset: ") + timeOfDay(limits.reset) + QLatin1Char(')');
}

// The members sit at the top level; expires_in and account_id may be numbers or text.
std::optional<ApiV3Tokens> readApiV3TokenAnswer(const QByteArray &body) {
    const QJsonObject answer = jsonObject(body);
    return tokensFrom(answer.value(QLatin1String("access_token")).toString(),
                      answer.value(QLatin1String("refresh_token")).toString(),
                      textOf(answer.value(QLatin1String("expires_in"))),
                      answer.value(QLatin1String("account_username")).toString(),
                      textOf(answer.value(QLatin1String("account_id"))));
}

std::optional<ApiV3Tokens> readApiV3TokenFragment(const QString &address) {
    const QString text = address.trimmed();
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    // The text after the first '#' is read as a query; with no '#' the whole text is. Values are
    // percent-decoded, so "x#access_token=a&expires_in=3600" gives access token "a" and 3600
    // seconds.
    const QUrlQuery fragment(hash >= 0 ? text.mid(hash + 1) : text);
    const auto item = [&](const char *name) {
        return fragment.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    return tokensFrom(item("access_token"), item("refresh_token"), item("expires_in"),
                      item("account_username"), item("account_id"));
}
