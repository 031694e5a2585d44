#include "capture/CaptureController.h"

QString captureLabel(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::Area:
    case CaptureMode::FrozenArea:
        return QStringLiteral("[capture]");
    case CaptureMode::PickedWindow:
    case CaptureMode::ActiveWindow:
        break;
    }
    return QStringLiteral("(window)");
}
