// Tells whether the clipboard holds a picture that can be pasted, and follows its changes.
#pragma once

#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QMimeData;

// True when the data holds a picture in a format that can be pasted (one Qt's image readers know, or Qt's
// own image); text, file lists, pictures in other formats (SVG) and other data alone do not count.
bool holdsPicture(const QMimeData *data);

// Follows the system clipboard and tells whether it holds a picture, so the paste commands can follow it.
class ClipboardWatcher : public QObject {
    Q_OBJECT

public:
    explicit ClipboardWatcher(QObject *parent = nullptr);

    bool pictureAvailable() const { return m_pictureAvailable; }

signals:
    // Sent when the clipboard's content changed from a picture to something else, or back.
    void pictureAvailableChanged(bool available);

private:
    void clipboardChanged();

    bool m_pictureAvailable = false;
};

// The clipboard's picture, with any transparency laid onto white; nothing when it holds no readable picture.
std::optional<Bitmap> clipboardPicture();

// Puts the picture, at its full size, on the clipboard (replacing what was there).
void copyPictureToClipboard(const Bitmap &picture);

// A paste taken from the clipboard: the picture for the upload queue, or the message for the user.
struct ClipboardPaste {
    Bitmap picture;
    QString error;
};

// Pasted pictures are queued under this fixed name, never under the capture name pattern, and carry this
// label into the upload history.
inline const QString kClipboardCaptureName = QStringLiteral("clipboard");
inline const QString kClipboardCaptureLabel = QStringLiteral("(clipboard)");

// "Clipboard error" when the picture left the clipboard since the paste was asked for; "Capture Error" when
// the picture has no pixels.
ClipboardPaste takeClipboardPicture();
