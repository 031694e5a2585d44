#include "app/VersionCheck.h"

#include "text/TextEncoding.h"

namespace versioncheck {

HttpClientSettings clientSettings() {
    HttpClientSettings settings;
    settings.userAgent = "Mozilla/4.0 (compatible; ICS)";
    settings.accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    settings.http10 = true;
    settings.maxRedirects = 5;
    settings.stallTimeoutMs = 30000;
    return settings;
}

QUrl address(const QUrl &siteUrl) {
    QUrl url = siteUrl;
    url.setPath(QStringLiteral("/apps/versioncheck.php"));
    url.setQuery(QStringLiteral("app=Shotlyn"));
    return url;
}

Answer parseAnswer(const QByteArray &body) {
    int bomLength = 0;
    const TextEncoding encoding = textenc::detect(body, &bomLength);
    QString text = textenc::decode(body, encoding);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    const QStringList lines = textenc::splitLines(text);
    if (lines.size() != 2)
        return Answer::Error;
    bool number = false;
    const int newest = lines.at(1).toInt(&number, 10);
    if (!number)
        return Answer::Error;
    return newest <= kThisVersion ? Answer::NoNewVersion : Answer::NewVersion;
}

} // namespace versioncheck
