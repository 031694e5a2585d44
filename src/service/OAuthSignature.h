// Computes the pieces of an OAuth 1.0a HMAC-SHA1 signature, free of any request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The pieces of an OAuth 1.0a HMAC-SHA1 signature, free of any request.

// Percent-encodes a text as OAuth asks: 0-9 a-z A-Z - . _ ~ stay, every other character becomes its UTF-8
// bytes as "%XX" with upper-case hexadecimal digits.
QByteArray oauthEncode(const QString &text);
QByteArray oauthEncode(const QByteArray &utf8);

// The oauth_* values of one signed request.
struct OAuthParameters {
    QByteArray consumerKey;
    QByteArray token;    // the entry "oauth_token=" is written also when this is empty
    QByteArray verifier; // "oauth_verifier=" only when not empty
    QByteArray nonce;
    QByteArray timestamp;
    bool callback = false; // "oauth_callback=oob" (the token exchanges of the login)
};

// The entries a request signs: the name=value pairs of paramText (split at "&" only, taken as written) and
// the oauth_* entries, sorted without regard to case.
QStringList oauthSignedEntries(const QByteArray &paramText, const OAuthParameters &parameters);

// method & encoded URL & encoded normalised parameters.
QByteArray oauthSignatureBase(const QByteArray &method, const QByteArray &url, const QStringList &entries);

// The signing key: the encoded consumer secret, "&", the encoded token secret.
QByteArray oauthSigningKey(const QString &consumerSecret, const QString &tokenSecret);

// Base64 of the HMAC-SHA1 of the base string under the key.
QByteArray oauthHmacSha1(const QByteArray &base, const QByteArray &key);

// The Authorization header layouts; their parameter orders and spacing are fixed.
enum class AuthorizationLayout { RequestToken, AccessToken, Call, Upload };

// The value of the Authorization header ("OAuth ..."); signature is the Base64 text, encoded here.
QByteArray oauthAuthorization(AuthorizationLayout layout, const OAuthParameters &parameters,
                              const QByteArray &signature);

// 20 capital letters from the system's random source.
QByteArray oauthNonce();
