#include "ServiceConfig.h"

#include <QProcessEnvironment>

namespace {

QString Setting(const QProcessEnvironment &env, const char *name, const QString &fallback) {
    const QString value = env.value(QString::fromLatin1(name));
    return value.isEmpty() ? fallback : value;
}

} // namespace

ServiceConfig ServiceConfig::FromEnvironment() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ServiceConfig config;
    config.apiUrl = QUrl(Setting(env, "SHOTLYN_API_URL", QStringLiteral("https://api.imgur.com")));
    config.webUrl = QUrl(Setting(env, "SHOTLYN_WEB_URL", QStringLiteral("https://imgur.com")));
    config.siteUrl = QUrl(Setting(env, "SHOTLYN_SITE_URL", QStringLiteral("https://shotlyn.org")));
    config.anonKey = Setting(env, "SHOTLYN_ANON_KEY", QString());
    config.consumerKey = Setting(env, "SHOTLYN_CONSUMER_KEY", QString());
    config.consumerSecret = Setting(env, "SHOTLYN_CONSUMER_SECRET", QString());
    return config;
}

QString ApplicationTitle(const ServiceConfig &config) {
    return QStringLiteral("Shotlyn v3.1 - ") + config.siteUrl.host();
}
