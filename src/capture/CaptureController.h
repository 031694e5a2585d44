// The seam through which the program asks for a picture of the screen and hears how it ended.
#pragma once

#include "imaging/Bitmap.h"

#include <QObject>
#include <QString>

// What a capture is to take.
enum class CaptureMode {
    Area,         // a rectangle the user drags out on the screen
    FrozenArea,   // the same, on the desktop as it was when the capture was asked for
    PickedWindow, // a window the user picks among the open ones
    ActiveWindow, // the window in front
};

struct CaptureRequest {
    CaptureMode mode = CaptureMode::Area;
    bool primaryMonitorOnly = false; // area captures: the overlay covers the primary monitor alone
};

// The label a picture of that mode carries into the upload history: "[capture]" or "(window)".
QString captureLabel(CaptureMode mode);

// Takes pictures of the screen for the program: gets Shotlyn's own windows out of the way, lets the user
// choose, and hands over the pixels. Each start() is answered later by exactly one of taken(), failed() or
// cancelled(); a start while one runs is ignored. Implementations: X11 (X11CaptureController); a desktop
// portal can fill the same seam.
class CaptureController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(const CaptureRequest &request) = 0;
    // From start() until its answer.
    virtual bool busy() const = 0;

signals:
    void taken(const Bitmap &picture, const QString &label);
    // message: what to tell the user ("Capture Error").
    void failed(const QString &message);
    void cancelled();
};
