// Describes one picture in the upload queue: its source, its bytes or pixels and what is to be done with it.
#pragma once

#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QString>

// One queued picture.
struct PendingUpload {
    bool inMemory = false;   // a capture: its pixels come in pixels, its file bytes are made from them
    QString path;            // files: the full path; captures: the base name they are stored under
    QByteArray bytes;        // the picture's complete file bytes (BMP, PNG or JPEG), once read or encoded
    QString type;            // lower-case extension with its dot: ".bmp", ".png", ".jpg", ...; a capture's
                             // once it is encoded
    bool upload = false;     // upload the picture
    bool store = false;      // store a PNG copy in the captures folder
    bool forAccount = false; // queued while logged in: it goes into the account or nowhere, never anonymously
    bool prepared = false;   // loaded, stored, shown and prepared: what is left is to send bytes
    Bitmap pixels;           // a capture's pixels, or a picture's when they were decoded on the way
    QString label;           // the source label its history record carries ("[capture]", "(window)", ...)
};
