// Holds what the service tells about an uploaded picture, its links included.
#pragma once

#include <QString>

// The links of one uploaded picture.
struct ImageLinks {
    QString direct;         // direct link to the picture file
    QString page;           // the picture's page
    QString deletePage;     // the page that deletes the picture (anonymous uploads)
    QString smallSquare;    // small square thumbnail
    QString largeThumbnail; // large thumbnail
};

// One picture as the service describes it.
struct ImageInfo {
    QString name;
    QString title;
    QString caption;
    QString hash; // the picture's identifier in an account
    QString deleteHash;
    QString dateTime;
    QString mimeType; // a MIME type
    bool animated = false;
    qint32 width = 0;
    qint32 height = 0;
    qint32 size = 0;
    qint32 views = 0;
    qint32 bandwidth = 0;
    ImageLinks links;
    // How the picture went up: into the account, where its hash deletes it, or anonymously, when only its
    // delete page does (the other fields may then still be those of an earlier account upload).
    bool inAccount = false;
    // Went up through the service's current API: it is deleted through the API too (by its deleteHash, or in
    // an account by its hash), not through a delete page.
    bool viaCurrentApi = false;
    // Went up to a custom uploader's host: only its delete page (the uploader's DeletionURL) deletes it.
    bool viaCustomUploader = false;
};

// Empties every link that is not a web link (isWebLink): nothing else from the service is printed, kept in
// the history or opened.
void dropUnsafeLinks(ImageLinks &links);
