/*
 * Parses the service's XML answers into account, album and picture records, and words the account
 * labels. nodesOf cuts the named elements into a LineXmlDocument. The parsers then select nodes 1
 * to nodeCount and read their child items. A failed selection leaves nodeCount 0, so the loops add
 * nothing and the single-element parsers give empty fields or none. Rate limits come from the raw
 * header lines instead.
 */
#include "service/AccountData.h"

#include "service/HttpClient.h"

#include "service/TextHelpers.h"
#include "xml/LineXmlDocument.h"

#include <QLocale>

namespace {

// A document of the answer with the nodes of that name cut out, one item a line.
LineXmlDocument nodesOf(const QString &answer, const QString &node, bool unique) {
    LineXmlDocument doc;
    doc.assignLines(textenc::splitLines(answer));
    // unique keeps only the first matching element. On failure the count is set to 0, so callers
    // see no nodes.
    if (!doc.selectNodes(node, XmlReshape::CutNodes, {.ignoreCase = true, .firstNodeOnly = unique}))
        doc.nodeCount = 0;
    return doc;
}

} // namespace

void parseAccountData(const QString &answer, AccountData &account) {
    // Reads one child of the account element and decodes its entities once.
    const auto item = [&answer](const char *name) {
        return decodeXmlEntities(
            readXmlItem(answer, QString::fromLatin1(name), QStringLiteral("account"), XmlReshape::CutNodes));
    };
    account.url = item("url");
    // Only the exact text "true" counts as true; anything else, a missing item included, is false.
    account.isPro = item("is_pro") == QLatin1String("true");
    account.albumPrivacy = item("default_album_privacy");
    account.publicImages = item("public_images") == QLatin1String("true");
}

QList<AlbumInfo> parseAlbums(const QString &answer) {
    LineXmlDocument doc = nodesOf(answer, QStringLiteral("item"), false);
    QList<AlbumInfo> albums;
    // Nodes are numbered from 1, so the loop runs from 1 to nodeCount inclusive.
    for (int i = 1; i <= doc.nodeCount; ++i) {
        doc.selectNode(i);
        const auto text = [&doc](const char *name) {
            return decodeXmlEntities(doc.item(QString::fromLatin1(name)));
        };
        AlbumInfo album;
        album.id = text("id");
        album.title = text("title");
        album.privacy = text("privacy");
        album.cover = text("cover");
        album.order = doc.itemAsInteger(QStringLiteral("order"));
        album.layout = text("layout");
        album.link = text("link");
        album.anonymousLink = text("anonymous_link");
        album.dateTime = text("datetime");
        album.description = text("description");
        albums.append(album);
    }
    return albums;
}

std::optional<qint32> parseImagesCount(const QString &answer) {
    LineXmlDocument doc = nodesOf(answer, QStringLiteral("images_count"), true);
    // Anything but exactly one images_count element gives no count rather than 0.
    if (doc.nodeCount != 1)
        return std::nullopt;
    doc.selectNode(1);
    return doc.itemAsInteger(QStringLiteral("count"));
}

ImageInfo parseImageInfo(const QString &answer) {
    ImageInfo info;
    // The image and links elements are looked up separately; either may be missing, which leaves
    // only its own fields empty.
    LineXmlDocument image = nodesOf(answer, QStringLiteral("image"), true);
    if (image.nodeCount == 1) {
        image.selectNode(1);
        info.name = image.item(QStringLiteral("name"));
        info.title = image.item(QStringLiteral("title"));
        info.caption = image.item(QStringLiteral("caption"));
        info.hash = image.item(QStringLiteral("hash"));
        info.deleteHash = image.item(QStringLiteral("deletehash"));
        info.dateTime = image.item(QStringLiteral("datetime"));
        info.mimeType = image.item(QStringLiteral("type"));
        info.animated = image.itemAsBoolean(QStringLiteral("animated"));
        info.width = image.itemAsInteger(QStringLiteral("width"));
        info.height = image.itemAsInteger(QStringLiteral("height"));
        info.size = image.itemAsInteger(QStringLiteral("size"));
        info.views = image.itemAsInteger(QStringLiteral("views"));
        info.bandwidth = image.itemAsInteger(QStringLiteral("bandwidth"));
    }
    LineXmlDocument links = nodesOf(answer, QStringLiteral("links"), true);
    if (links.nodeCount == 1) {
        links.selectNode(1);
        info.links.direct = links.item(QStringLiteral("original"));
        info.links.page = links.item(QStringLiteral("imgur_page"));
        info.links.deletePage = links.item(QStringLiteral("delete_page"));
        info.links.smallSquare = links.item(QStringLiteral("small_square"));
        info.links.largeThumbnail = links.item(QStringLiteral("large_thumbnail"));
    }
    return info;
}

QStringList parseAlbumImageHashes(const QString &answer) {
    // Each image element of the answer gives one hash, in the answer's order.
    LineXmlDocument doc = nodesOf(answer, QStringLiteral("image"), false);
    QStringList hashes;
    for (int i = 1; i <= doc.nodeCount; ++i) {
        doc.selectNode(i);
        hashes.append(doc.item(QStringLiteral("hash")));
    }
    return hashes;
}

void parseRateLimits(const QList<QByteArray> &headerLines, AccountData &account) {
    // ok is shared, but each conversion sets it again before it is tested.
    bool ok = false;
    // The prefix includes ": ", so the value is the text after it. A missing header or a
    // non-number keeps the old value.
    if (const auto value = headerAfter(headerLines, QStringLiteral("X-RateLimit-Limit: "))) {
        const qint32 limit = value->toInt(&ok);
        if (ok)
            account.rateLimit = limit;
    }
    if (const auto value = headerAfter(headerLines, QStringLiteral("X-RateLimit-Remaining: "))) {
        const qint32 remaining = value->toInt(&ok);
        if (ok)
            account.rateRemaining = remaining;
    }
    if (const auto value = headerAfter(headerLines, QStringLiteral("X-RateLimit-Reset: "))) {
        const qint64 reset = value->toLongLong(&ok);
        if (ok)
            account.rateReset = reset;
    }
}

AccountLabels accountLabels(const AccountData &account) {
    AccountLabels labels;
    labels.account = account.url + (account.isPro ? QStringLiteral(" (Pro)") : QStringLiteral(" (free)"));
    labels.albums = QString::number(account.albumCount);
    labels.images = QString::number(account.imageCount);
    const QString reset =
        QLocale::system().toString(unixToLocal(account.rateReset).time(), QLocale::ShortFormat);
    labels.credits =
        QString::number(account.rateRemaining / 10) + QStringLiteral(" (Reset: ") + reset + QLatin1Char(')');
    return labels;
}
