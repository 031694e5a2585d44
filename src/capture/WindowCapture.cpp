#include "capture/WindowCapture.h"

#include "capture/X11Windows.h"

WindowCaptureResult captureWindow(WId window) {
    const Bitmap bitmap = grabWindow(window);
    if (bitmap.isEmpty())
        return {{}, QStringLiteral("Capture Error")};
    return {bitmap, {}};
}

WindowCaptureResult captureActiveWindow() {
    return captureWindow(activeWindow());
}
