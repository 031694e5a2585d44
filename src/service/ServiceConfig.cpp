#include "ServiceConfig.h"

#include <QProcessEnvironment>

namespace {

QString setting(const QProcessEnvironment &env, const char *name, const QString &fallback) {
    const QString value = env.value(QString::fromLatin1(name));
    return value.isEmpty() ? fallback : value;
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
    return config;
}

QString applicationTitle(const ServiceConfig &config) {
    return QStringLiteral("Shotlyn v3.1 - ") + config.siteUrl.host();
}
