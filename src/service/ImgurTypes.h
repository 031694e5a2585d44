#pragma once

#include <QString>

// The links of one uploaded picture.
struct ImgurLinkData {
    QString Original;       // direct link to the picture file
    QString imgurpage;      // the picture's page
    QString deletepage;     // the page that deletes the picture (anonymous uploads)
    QString smallsquare;    // small square thumbnail
    QString largethumbnail; // large thumbnail
};

// One picture as the service describes it.
struct ImgurImageData {
    QString name;
    QString title;
    QString caption;
    QString hash; // the picture's identifier in an account
    QString deletehash;
    QString datetime;
    QString imtype; // a MIME type
    bool animated = false;
    qint32 width = 0;
    qint32 height = 0;
    qint32 size = 0;
    qint32 views = 0;
    qint32 bandwidth = 0;
    ImgurLinkData Links;
};

// The result of the last successful upload, for the whole run.
ImgurImageData &LastImage();
