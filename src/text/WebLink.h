// Checks that a link is a web address before it is printed, kept or handed to the browser.
#pragma once

#include <QString>
#include <QUrl>

// A link from the image service or the upload log that may be printed, kept or handed to the browser: an
// http or https URL with a host. Anything else ("file:///…", "javascript:…", "a:b") could make the desktop
// open a local file or run a program.
inline bool isWebLink(const QString &link) {
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}
