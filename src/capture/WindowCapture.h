#pragma once

#include <QByteArray>
#include <QString>
#include <QtGui/qwindowdefs.h>

// A captured window written as a BMP file, or the message to show when nothing could be captured.
struct WindowCaptureResult {
    QByteArray bmp;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

inline constexpr char kWindowCaptureLabel[] = "(window)";

// The window with its frame as the screen shows it now (processWindowCapture's picture).
WindowCaptureResult captureWindow(WId window);
// The window in the foreground now (processHotkeyCapture's picture).
WindowCaptureResult captureActiveWindow();
