#include "VersionCheck.h"

#include "TextEncoding.h"

namespace versioncheck {

HttpClientSettings ClientSettings() {
    HttpClientSettings settings;
    settings.userAgent = "Mozilla/4.0 (compatible; ICS)";
    settings.accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    settings.http10 = true;
    settings.maxRedirects = 5;
    settings.timeoutMs = 30000;
    return settings;
}

QUrl Address(const QUrl &siteUrl) {
    QUrl url = siteUrl;
    url.setPath(QStringLiteral("/apps/versioncheck.php"));
    url.setQuery(QStringLiteral("app=Shotlyn"));
    return url;
}

Answer Read(const QByteArray &body) {
    int bomLength = 0;
    const TextEncoding encoding = textenc::Detect(body, &bomLength);
    QString text = textenc::Decode(body, encoding);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    const QStringList lines = textenc::SplitLines(text);
    if (lines.size() != 2)
        return Answer::Error;
    bool number = false;
    const int newest = lines.at(1).toInt(&number, 10);
    if (!number)
        return Answer::Error;
    return newest <= kThisVersion ? Answer::NoNewVersion : Answer::NewVersion;
}

} // namespace versioncheck
