// Reads the answers of the image service's JSON API (version 3): pictures, error texts, rate limits and
// tokens.
#pragma once

#include "service/ImageInfo.h"
#include "service/ServiceConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Where the links the answer does not spell out point: the picture's page and delete page under page, the
// thumbnails under image. The service's own sites by default; the stand-in host's address when the
// configuration points at this machine.
struct ApiV3LinkBases {
    QUrl page;  // https://imgur.com
    QUrl image; // https://i.imgur.com

    static ApiV3LinkBases forConfig(const ServiceConfig &config);
};

// The picture an image answer ({"data": {"id", "link", "deletehash", ...}, "success": true}) describes, with
// its five links (unsafe ones emptied); nothing when the body is no successful image answer or gives no id.
// inAccount is true when the answer names an owning account.
std::optional<ImageInfo> readApiV3Image(const QByteArray &body, const ApiV3LinkBases &bases);

// What a failed answer says, for a message: data.error (a text, or an object's message), else
// errors[0].detail (the service's edge), else the HTTP status and its reason ("502 Bad Gateway"). Never the
// body itself when it is no JSON. One line, at most a few hundred characters.
QString readApiV3ErrorText(int status, const QByteArray &body);

// The service's own error text in an answer (data.error as text or as an object's message, else
// errors[0].detail), on one line; empty when the answer gives none.
QString readApiV3ServiceError(const QByteArray &body);

// The standard reason phrase of an HTTP status ("Bad Gateway"); empty for an unknown status.
QString httpReasonPhrase(int status);

// The rate limits an answer's headers give.
struct ApiV3RateLimits {
    // The smallest of the client, user and post remaining values the answer carries; -1 when it has none.
    qint64 remaining = -1;
    // When the limit that gave remaining resets (else the latest reset given), as a Unix time; -1 for none.
    qint64 reset = -1;
    // "'abc' is not a valid integer value" for each value that is no number; such a value is left out.
    QStringList notices;
};

// Reads X-RateLimit-ClientRemaining, -UserRemaining, -UserReset, X-Post-Rate-Limit-Remaining and -Reset
// (names in any case). A reset below 10^9 counts seconds from now (a Unix time).
ApiV3RateLimits readApiV3RateLimits(const QList<QByteArray> &headerLines, qint64 now);

// The message of a refused upload (429): when to try again, from the reset (-1: unknown) and now.
QString apiV3RateLimitedMessage(qint64 reset, qint64 now);

// The remaining-uploads label of the main window: the remaining value and the local time of the reset,
// "Error gathering x-rate" when a value was no number.
QString apiV3SlotsLabel(const ApiV3RateLimits &limits);

// The tokens a login grants.
struct ApiV3Tokens {
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0; // seconds from the answer; 0 when not given
    QString accountUsername;
    QString accountId;

    // The Unix time the access token ends, given the time the answer came.
    qint64 expiresAt(qint64 now) const { return expiresIn > 0 ? now + expiresIn : 0; }
};

// The answer of POST /oauth2/token (members at the top level); nothing when it holds no access token.
std::optional<ApiV3Tokens> readApiV3TokenAnswer(const QByteArray &body);

// The tokens in the "#access_token=...&refresh_token=..." fragment of an address the user pasted (the whole
// address, or the fragment alone); nothing when it holds no access token.
std::optional<ApiV3Tokens> readApiV3TokenFragment(const QString &address);
