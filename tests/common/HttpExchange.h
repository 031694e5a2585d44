// Runs one request of an HttpClient to its end for a test or a benchmark, which own nothing the wait could
// outlive.
#pragma once

#include "service/HttpClient.h"

#include <QEventLoop>

inline HttpResponse runToEnd(HttpClient &client, const HttpRequest &request) {
    QEventLoop loop;
    HttpResponse result;
    bool done = false;
    const QMetaObject::Connection connection =
        QObject::connect(&client, &HttpClient::finished, &loop, [&](const HttpResponse &response) {
            result = response;
            done = true;
            loop.quit();
        });
    client.start(request);
    if (!done)
        loop.exec();
    QObject::disconnect(connection);
    return result;
}
