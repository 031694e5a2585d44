// Reads the service's endpoints and application keys from the environment, with their defaults.
#pragma once

#include <QString>
#include <QUrl>

// Endpoints and application credentials. They are settings read from the environment, with the defaults
// kept here and nowhere else.
struct ServiceConfig {
    QUrl apiUrl;            // SHOTLYN_API_URL: scheme, host and optional port of the image service API
    QUrl webUrl;            // SHOTLYN_WEB_URL: the service's web site (album and account pages)
    QUrl siteUrl;           // SHOTLYN_SITE_URL: the product web site (title, Referer, version check)
    QString anonKey;        // SHOTLYN_ANON_KEY
    QString consumerKey;    // SHOTLYN_CONSUMER_KEY
    QString consumerSecret; // SHOTLYN_CONSUMER_SECRET
    // Why an endpoint setting cannot be used, naming the setting; empty when all can. Only https:// endpoints
    // are used, and http:// ones on this machine (a stand-in service): nothing goes out in clear text.
    QString refusal;

    static ServiceConfig fromEnvironment();
};

// "Shotlyn v3.1 - " and the host of the product web site: the application title and main window caption.
QString applicationTitle(const ServiceConfig &config);
