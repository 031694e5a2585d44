// Reads the service's answers about the account, its albums and pictures, and words the account labels.
#pragma once

#include "service/ImageInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One album of the account.
struct AlbumInfo {
    QString id; // the album's identifier in paths
    QString title;
    QString cover;
    QString layout;
    QString privacy;
    QString dateTime;
    QString link;
    QString anonymousLink;
    QString description;
    qint32 order = 0;
};

// The account as the service last described it, with the counters kept up to date in between.
struct AccountData {
    QString url; // the account's name on the service
    bool isPro = false;
    QString albumPrivacy;
    bool publicImages = false;
    qint32 albumCount = 0;
    qint32 imageCount = 0;
    qint32 rateLimit = 0;
    qint32 rateRemaining = 0;
    qint64 rateReset = 0; // Unix seconds
};

// The texts of the main window's account labels.
struct AccountLabels {
    QString account;
    QString albums;
    QString images;
    QString credits; // the remaining request credits and their reset time
};

// The parsers give texts as the service meant them: entities and character references decoded once.

// Reads the account answer into the account's own fields (not the counters).
void parseAccountData(const QString &answer, AccountData &account);
// The albums of an album list answer, in its order; none for an error answer.
QList<AlbumInfo> parseAlbums(const QString &answer);
// The picture count of an images_count answer; none without exactly one such element.
std::optional<qint32> parseImagesCount(const QString &answer);
// The picture of an upload answer; empty fields for what the answer lacks.
ImageInfo parseImageInfo(const QString &answer);
// The picture hashes of an album answer, in order.
QStringList parseAlbumImageHashes(const QString &answer);
// Reads the X-RateLimit-* headers; a header that is missing or not a number leaves its value as it was.
void parseRateLimits(const QList<QByteArray> &headerLines, AccountData &account);
// "name (free)" or "name (Pro)", the counts, and the remaining credits / 10 with the reset time.
AccountLabels accountLabels(const AccountData &account);
