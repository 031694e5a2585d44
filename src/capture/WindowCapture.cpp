#include "WindowCapture.h"

#include "ImageCodecs.h"
#include "X11Windows.h"

WindowCaptureResult captureWindow(WId window) {
    const Bitmap bitmap = grabWindow(window);
    if (bitmap.isEmpty())
        return {{}, QStringLiteral("Capture Error")};
    return {encodeBmp(bitmap), {}};
}

WindowCaptureResult captureActiveWindow() {
    return captureWindow(activeWindow());
}
