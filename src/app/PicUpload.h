#pragma once

#include <QByteArray>
#include <QString>

// One queued picture.
struct TPicUpload {
    bool fMemoryFile = false; // the picture's bytes are already in fMemory (captures)
    QString fPath;            // files: the full path; captures: the base name they are stored under
    QByteArray fMemory;       // the picture's complete file bytes (BMP, PNG or JPEG)
    QString fType;            // lower-case extension with its dot: ".bmp", ".png", ".jpg", ...
    bool fUpload = false;     // upload the picture
    bool fStore = false;      // store a PNG copy in the captures folder
};
