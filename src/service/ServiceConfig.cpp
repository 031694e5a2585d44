/*
 * Builds ServiceConfig from environment variables, falling back to built-in defaults for the three
 * endpoints and to empty keys. It then checks each endpoint with isSecureOrLocal and records the
 * first refusal.
 */
#include "service/ServiceConfig.h"

#include "service/HttpClient.h"

#include <QProcessEnvironment>

namespace {

QString setting(const QProcessEnvironment &env, const char *name, const QString &fallback) {
    const QString value = env.value(QString::fromLatin1(name));
    // A variable set to an empty value counts as unset and gives the fallback.
    return value.isEmpty() ? fallback : value;
}

QString refusalOf(const char *name, const QUrl &url) {
    if (isSecureOrLocal(url))
        return {};
    return QStringLiteral("%1=%2 is refused: an endpoint must be an https:// address (http:// only on this "
                          "machine, e.g. http://127.0.0.1:8080)")
        .arg(QLatin1String(name), url.toString(QUrl::RemoveUserInfo));
}

} // namespace

ServiceConfig ServiceConfig::fromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServiceConfig config;
    config.apiUrl = QUrl(setting(env, "SHOTLYN_API_URL", QStringLiteral("https://api.imgur.com")));
    config.webUrl = QUrl(setting(env, "SHOTLYN_WEB_URL", QStringLiteral("https://imgur.com")));
    config.siteUrl = QUrl(setting(env, "SHOTLYN_SITE_URL", QStringLiteral("https://shotlyn.org")));
    config.anonKey = setting(env, "SHOTLYN_ANON_KEY", QString());
    config.consumerKey = setting(env, "SHOTLYN_CONSUMER_KEY", QString());
    config.consumerSecret = setting(env, "SHOTLYN_CONSUMER_SECRET", QString());
    for (const auto &[name, url] :
         {std::pair{"SHOTLYN_API_URL", config.apiUrl}, std::pair{"SHOTLYN_WEB_URL", config.webUrl},
          std::pair{"SHOTLYN_SITE_URL", config.siteUrl}}) {
        // Endpoints are checked in the order API, web, site, and only the first refused one is
        // named.
        if (config.refusal.isEmpty())
            config.refusal = refusalOf(name, url);
    }
    return config;
}

QString applicationTitle(const ServiceConfig &config) {
    return QStringLiteral("Shotlyn v3.1 - ") + config.siteUrl.host();
}
