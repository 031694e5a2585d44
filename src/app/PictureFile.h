// Reads and decodes a picture file to be shown, on any thread.
#pragma once

#include <QImage>
#include <QString>

// A picture file read and decoded in the format its extension names (BMP, PNG, otherwise JPEG), ready to be
// shown; error says why when image is null.
struct PictureFile {
    QImage image;
    QString error;
};

// Reads and decodes the file; safe on any thread, so a picture needed at start can be decoded while the
// windows are built.
PictureFile loadPictureFile(const QString &path);
