#pragma once

#include "Bitmap.h"

#include <QByteArray>
#include <QString>

// One queued picture.
struct PendingUpload {
    bool inMemory = false;   // the picture's bytes are already in bytes (captures)
    QString path;            // files: the full path; captures: the base name they are stored under
    QByteArray bytes;        // the picture's complete file bytes (BMP, PNG or JPEG)
    QString type;            // lower-case extension with its dot: ".bmp", ".png", ".jpg", ...
    bool upload = false;     // upload the picture
    bool store = false;      // store a PNG copy in the captures folder
    bool forAccount = false; // queued while logged in: it goes into the account or nowhere, never anonymously
    bool prepared = false;   // loaded, stored, shown and prepared: what is left is to send bytes
    Bitmap pixels;           // the picture's pixels when they were decoded on the way (a converted capture)
};
