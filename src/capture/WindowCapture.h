// Captures a chosen window, or the active one, with its frame as the screen shows it.
#pragma once

#include "imaging/Bitmap.h"

#include <QString>
#include <QtGui/qwindowdefs.h>

// A captured window's pixels, or the message to show when nothing could be captured.
struct WindowCaptureResult {
    Bitmap picture;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The window with its frame as the screen shows it now (processWindowCapture's picture).
WindowCaptureResult captureWindow(WId window);
// The window in the foreground now (processHotkeyCapture's picture).
WindowCaptureResult captureActiveWindow();
