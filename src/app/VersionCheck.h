// Asks the product web site whether a newer version exists and reads its answer.
#pragma once

#include "service/HttpClient.h"

#include <QByteArray>
#include <QUrl>

// The check for a newer version on the product web site.
namespace versioncheck {

constexpr int kThisVersion = 316;

enum class Answer { Error, NoNewVersion, NewVersion };

// The client settings of the check: HTTP/1.0, its own User-Agent and Accept, 5 redirects, 30 seconds.
HttpClientSettings clientSettings();

// The site's host and path with the query "/apps/versioncheck.php?app=Shotlyn".
QUrl address(const QUrl &siteUrl);

// Reads the answer as text up to its first NUL: exactly two lines, the second the newest version in decimal.
// A second line that is no number is an error too.
Answer parseAnswer(const QByteArray &body);

} // namespace versioncheck
