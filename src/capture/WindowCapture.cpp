#include "WindowCapture.h"

#include "ImageCodecs.h"
#include "X11Windows.h"

WindowCaptureResult CaptureWindow(WId window) {
    const Bitmap bitmap = GrabWindow(window);
    if (bitmap.IsEmpty())
        return {{}, QStringLiteral("Capture Error")};
    return {EncodeBmp(bitmap), {}};
}

WindowCaptureResult CaptureActiveWindow() {
    return CaptureWindow(ActiveWindow());
}
