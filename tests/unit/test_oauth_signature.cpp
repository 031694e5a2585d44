/*
 * Exercises the OAuth 1.0 signing helpers and the multipart body builder with fixed inputs, so
 * each result can be compared byte for byte. Percent-encoding, sorting of the signed entries, the
 * base string and the HMAC-SHA1 signature are checked step by step against a published worked
 * example. The four Authorization header layouts, the shape of nonces, the parsing of token
 * answers and the layout of an upload body follow. fixedParameters pins the consumer key, nonce
 * and timestamp, so no expected string depends on the clock or on randomness.
 */
#include "QtPrinters.h"
#include "service/MultipartBody.h"
#include "service/OAuthClient.h"
#include "service/OAuthSignature.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Token, verifier and callback stay unset here; each test adds the ones its exchange carries.
OAuthParameters fixedParameters() {
    OAuthParameters p;
    p.consumerKey = "ck";
    p.nonce = "NONCENONCENONCENONCE";
    p.timestamp = "1700000000";
    return p;
}

// Only letters, digits and - . _ ~ pass unchanged; every other character becomes %XX of each of
// its UTF-8 bytes in capitals, so é (two bytes) becomes two escapes and the euro sign three.
TEST(OAuthSignatureTest, EncodesAllButTheUnreservedCharacters) {
    const struct {
        QString text;
        QByteArray encoded;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"/", "%2F"},
        {"+*=&%", "%2B%2A%3D%26%25"},
        {QString::fromUtf8("é"), "%C3%A9"},
        {QString::fromUtf8("€"), "%E2%82%AC"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(oauthEncode(c.text), c.encoded) << c.text.toStdString();
}

// The worked example of RFC 5849 (photos.example.net): base string and signature.
TEST(OAuthSignatureTest, MatchesThePublishedExample) {
    OAuthParameters p;
    p.consumerKey = "dpf43f3p2l4k3l03";
    p.token = "nnch734d00sl2jdk";
    p.nonce = "kllo9940pd9333jh";
    p.timestamp = "1191242096";
    // The query entries join the oauth_ entries and all are sorted as text before joining, which
    // is why file= comes first and size= last; method, encoded URL and encoded entry list are then
    // joined by &.
    const QByteArray base = oauthSignatureBase("GET", "http://photos.example.net/photos",
                                               oauthSignedEntries("size=original&file=vacation.jpg", p));
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
              "dpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26"
              "oauth_timestamp%3D1191242096%26oauth_token%3Dnnch734d00sl2jdk%26oauth_version%3D1.0%26"
              "size%3Doriginal");
    // The key is the encoded consumer secret and token secret joined by &; the result is the
    // Base64 text of the HMAC-SHA1 digest.
    const QByteArray signature = oauthHmacSha1(base, oauthSigningKey("kd94hf93k423kf44", "pfsferu6ol9j7j98"));
    EXPECT_EQ(signature, "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // "+", "/" and "=" of the signature are encoded in the header.
    EXPECT_TRUE(oauthAuthorization(AuthorizationLayout::Call, p, signature)
                    .endsWith("oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\""));
}

TEST(OAuthSignatureTest, SignsTheEntriesOfEachExchangeInOrder) {
    OAuthParameters p = fixedParameters();
    p.callback = true;
    // With the callback set and no token, the base still carries oauth_callback=oob and an empty
    // oauth_token, seen as oauth_token%3D directly followed by the encoded &.
    const QByteArray requestToken =
        oauthSignatureBase("GET", "http://h/oauth/request_token", oauthSignedEntries({}, p));
    EXPECT_TRUE(requestToken.contains("oauth_callback%3Doob")) << requestToken.constData();
    EXPECT_TRUE(requestToken.contains("oauth_token%3D%26")) << requestToken.constData();
    // An empty token secret leaves the key ending in a bare &, and the space in the consumer
    // secret becomes %20.
    EXPECT_EQ(oauthSigningKey("c s", QString()), "c%20s&");

    p.token = "reqtok";
    p.verifier = "12345";
    // With a token and a verifier set, both join the entries, and the whole list stays sorted as
    // text.
    EXPECT_EQ(oauthSignedEntries({}, p),
              QStringList({"oauth_callback=oob", "oauth_consumer_key=ck", "oauth_nonce=NONCENONCENONCENONCE",
                           "oauth_signature_method=HMAC-SHA1", "oauth_timestamp=1700000000",
                           "oauth_token=reqtok", "oauth_verifier=12345", "oauth_version=1.0"}));

    OAuthParameters call = fixedParameters();
    call.token = "acc";
    // Values already percent-encoded in the query keep their escapes as entries; the base string
    // encodes them again, so %20 turns into %2520.
    const QStringList entries = oauthSignedEntries("privacy=hidden&title=My%20Album&layout=blog", call);
    EXPECT_EQ(entries.first(), "layout=blog");
    EXPECT_EQ(entries.mid(entries.size() - 2), QStringList({"privacy=hidden", "title=My%20Album"}));
    EXPECT_TRUE(
        oauthSignatureBase("POST", "http://h/2/account/albums", entries).contains("title%3DMy%2520Album"));
}

TEST(OAuthSignatureTest, WritesTheFourHeaderLayouts) {
    OAuthParameters p = fixedParameters();
    p.token = "tok";
    p.verifier = "pin";
    const QByteArray sig = "a+b=";
    // Each layout writes its entries in its own fixed order, not sorted; only AccessToken adds
    // oauth_verifier, and the signature is percent-encoded in every layout.
    EXPECT_EQ(
        oauthAuthorization(AuthorizationLayout::RequestToken, p, sig),
        "OAuth oauth_nonce=\"NONCENONCENONCENONCE\", oauth_callback=\"oob\", oauth_token=\"tok\", "
        "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1700000000\", oauth_consumer_key=\"ck\", "
        "oauth_signature=\"a%2Bb%3D\", oauth_version=\"1.0\"");
    EXPECT_EQ(oauthAuthorization(AuthorizationLayout::AccessToken, p, sig),
              "OAuth oauth_nonce=\"NONCENONCENONCENONCE\", oauth_callback=\"oob\", oauth_token=\"tok\", "
              "oauth_verifier=\"pin\", oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1700000000\", "
              "oauth_consumer_key=\"ck\", oauth_signature=\"a%2Bb%3D\", oauth_version=\"1.0\"");
    // Call and Upload share these leading entries and differ only in the spaces before
    // oauth_signature: two for Call, one for Upload.
    const QByteArray common = "OAuth oauth_consumer_key=\"ck\", oauth_signature_method=\"HMAC-SHA1\", "
                              "oauth_timestamp=\"1700000000\", oauth_nonce=\"NONCENONCENONCENONCE\", "
                              "oauth_version=\"1.0\", oauth_token=\"tok\",";
    EXPECT_EQ(oauthAuthorization(AuthorizationLayout::Call, p, sig),
              common + "  oauth_signature=\"a%2Bb%3D\"");
    EXPECT_EQ(oauthAuthorization(AuthorizationLayout::Upload, p, sig),
              common + " oauth_signature=\"a%2Bb%3D\"");
}

// Two calls in a row must give different nonces of twenty capital letters each.
TEST(OAuthSignatureTest, NoncesAreFreshCapitals) {
    const QByteArray a = oauthNonce();
    const QByteArray b = oauthNonce();
    EXPECT_TRUE(QRegularExpression("^[A-Z]{20}$").match(QString::fromLatin1(a)).hasMatch()) << a.constData();
    EXPECT_NE(a, b);
}

TEST(OAuthSignatureTest, ReadsTokenAnswers) {
    const QString answer = "oauth_token=T0k3n&oauth_token_secret=s3cr3t&oauth_callback_accepted=1";
    // The same answer must parse with a trailing CR LF and with line breaks before each &.
    for (const QString &text : {answer, answer + "\r\n",
                                QString("oauth_token=T0k3n\r\n&oauth_token_secret=s3cr3t\n"
                                        "&oauth_callback_accepted=1")}) {
        // The second argument names an entry the answer must also hold; an answer without it
        // fails, as do one without oauth_token and one that is not key=value pairs.
        const auto pair = parseTokenAnswer(text, "oauth_callback_accepted=1");
        ASSERT_TRUE(pair) << text.toStdString();
        EXPECT_EQ(pair->token, "T0k3n");
        EXPECT_EQ(pair->secret, "s3cr3t");
    }
    EXPECT_FALSE(parseTokenAnswer("oauth_token=a&oauth_token_secret=b", "oauth_callback_accepted=1"));
    EXPECT_FALSE(parseTokenAnswer("oauth_token_secret=b&oauth_callback_accepted=1"));
    EXPECT_FALSE(parseTokenAnswer("<error>Invalid verifier</error>"));
}

TEST(MultipartBodyTest, LaysOutTheAccountUploadByteForByte) {
    // Each delimiter line is two dashes followed by the boundary given here, while the content
    // type carries the boundary alone; the body ends with the delimiter followed by --.
    MultipartBody body("--------------------147712359214935");
    body.addFormField("refer", "https://shotlyn.example/");
    body.addFormField("type", "file");
    // The file bytes, including a NUL and a CR LF, are copied unchanged, and the filename is
    // written as given with its %20 kept.
    body.addFile("image", "my%20shot.png", "image/png", QByteArray("\x89PNG\0\r\n", 7));
    const QByteArray d = "----------------------147712359214935";
    EXPECT_EQ(body.bytes(),
              d + "\r\nContent-Disposition: form-data; name=\"refer\"\r\n\r\nhttps://shotlyn.example/\r\n" +
                  d + "\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nfile\r\n" + d +
                  "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"my%20shot.png\"\r\n"
                  "Content-Type: image/png\r\n\r\n" +
                  QByteArray("\x89PNG\0\r\n", 7) + "\r\n" + d + "--\r\n");
    EXPECT_EQ(body.contentType(), "multipart/form-data; boundary=--------------------147712359214935");
}

TEST(MultipartBodyTest, EdgeCases) {
    // A body with no parts has no bytes at all; a field value's own CR LF is written unchanged,
    // and an empty file still gets its blank line before the closing delimiter.
    EXPECT_TRUE(MultipartBody("b").bytes().isEmpty());
    MultipartBody field("b");
    field.addFormField("n", "line1\r\nline2");
    EXPECT_EQ(field.bytes(), "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nline1\r\nline2\r\n");
    MultipartBody empty("b");
    empty.addFile("f", "x", "image/png", {});
    EXPECT_TRUE(empty.bytes().endsWith("Content-Type: image/png\r\n\r\n\r\n--b--\r\n"));
}

} // namespace
