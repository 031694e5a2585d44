/*
 * Builds OAuth 1.0a HMAC-SHA1 signatures in steps: oauthSignedEntries gathers and sorts the
 * name=value pairs, oauthSignatureBase joins method, URL and entries, oauthSigningKey joins the
 * two secrets, and oauthHmacSha1 signs the base under that key. oauthAuthorization lays out the
 * same OAuthParameters and the signature as a header value, so the nonce, timestamp and token
 * passed there must be the ones that were signed. No state is kept between calls.
 */
#include "service/OAuthSignature.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Bytes of 128 and above fail every range here, so each UTF-8 lead or continuation byte is
// escaped.
bool unreserved(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QByteArray quoted(const char *name, const QByteArray &value) {
    return QByteArray(name) + "=\"" + value + '"';
}

} // namespace

QByteArray oauthEncode(const QByteArray &utf8) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (unreserved(c)) {
            out.append(c);
            continue;
        }
        // Casting first makes a byte such as 0xC3 give the indexes 12 and 3, that is "%C3", rather
        // than a negative shift.
        const auto byte = static_cast<unsigned char>(c);
        out.append('%');
        out.append(hex[byte >> 4]);
        out.append(hex[byte & 15]);
    }
    return out;
}

QByteArray oauthEncode(const QString &text) {
    return oauthEncode(text.toUtf8());
}

QStringList oauthSignedEntries(const QByteArray &paramText, const OAuthParameters &p) {
    QStringList entries;
    if (!paramText.isEmpty()) {
        for (const QByteArray &entry : paramText.split('&'))
            entries.append(QString::fromLatin1(entry));
    }
    if (p.callback)
        entries.append(QStringLiteral("oauth_callback=oob"));
    entries.append(QStringLiteral("oauth_consumer_key=") + QString::fromLatin1(p.consumerKey));
    entries.append(QStringLiteral("oauth_nonce=") + QString::fromLatin1(p.nonce));
    entries.append(QStringLiteral("oauth_signature_method=HMAC-SHA1"));
    entries.append(QStringLiteral("oauth_timestamp=") + QString::fromLatin1(p.timestamp));
    entries.append(QStringLiteral("oauth_token=") + QString::fromLatin1(p.token));
    if (!p.verifier.isEmpty())
        entries.append(QStringLiteral("oauth_verifier=") + QString::fromLatin1(p.verifier));
    entries.append(QStringLiteral("oauth_version=1.0"));
    // The sort is stable and compares whole "name=value" texts, so "oauth_nonce=..." comes before
    // "title=...". Entries that are equal except for case keep their insertion order.
    std::stable_sort(entries.begin(), entries.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

QByteArray oauthSignatureBase(const QByteArray &method, const QByteArray &url, const QStringList &entries) {
    // The joined entries are encoded once more, so "a=1&b=2" enters the base as "a%3D1%26b%3D2";
    // the method goes in as given.
    return method + '&' + oauthEncode(url) + '&' + oauthEncode(entries.join(QLatin1Char('&')).toLatin1());
}

QByteArray oauthSigningKey(const QString &consumerSecret, const QString &tokenSecret) {
    // An empty token secret, as before a token exists, still leaves the trailing "&".
    return oauthEncode(consumerSecret) + '&' + oauthEncode(tokenSecret);
}

QByteArray oauthHmacSha1(const QByteArray &base, const QByteArray &key) {
    return QMessageAuthenticationCode::hash(base, key, QCryptographicHash::Sha1).toBase64();
}

QByteArray oauthAuthorization(AuthorizationLayout layout, const OAuthParameters &p,
                              const QByteArray &signature) {
    // Base64 may contain +, / and =, which become %2B, %2F and %3D here.
    const QByteArray sig = quoted("oauth_signature", oauthEncode(signature));
    QList<QByteArray> parts;
    switch (layout) {
    case AuthorizationLayout::RequestToken:
    case AuthorizationLayout::AccessToken:
        // Both token exchanges always carry oauth_callback and oauth_token, the token even when it
        // is empty; AccessToken adds the verifier after it.
        parts = {quoted("oauth_nonce", p.nonce), quoted("oauth_callback", "oob"),
                 quoted("oauth_token", p.token)};
        if (layout == AuthorizationLayout::AccessToken)
            parts.append(quoted("oauth_verifier", p.verifier));
        parts += {quoted("oauth_signature_method", "HMAC-SHA1"), quoted("oauth_timestamp", p.timestamp),
                  quoted("oauth_consumer_key", p.consumerKey), sig, quoted("oauth_version", "1.0")};
        return "OAuth " + parts.join(", ");
    case AuthorizationLayout::Call:
    case AuthorizationLayout::Upload:
        parts = {quoted("oauth_consumer_key", p.consumerKey),
                 quoted("oauth_signature_method", "HMAC-SHA1"),
                 quoted("oauth_timestamp", p.timestamp),
                 quoted("oauth_nonce", p.nonce),
                 quoted("oauth_version", "1.0"),
                 quoted("oauth_token", p.token)};
        // The call layout has always carried two spaces before the signature; the service accepts both.
        const QByteArray beforeSignature = layout == AuthorizationLayout::Call ? ",  " : ", ";
        return "OAuth " + parts.join(", ") + beforeSignature + sig;
    }
    return {};
}

QByteArray oauthNonce() {
    QByteArray nonce(20, 'A');
    for (char &c : nonce)
        c = char('A' + QRandomGenerator::system()->bounded(26));
    return nonce;
}
