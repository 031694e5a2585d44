#include "capture/CaptureBackend.h"

CaptureBackend chooseCaptureBackend(const QProcessEnvironment &environment) {
    const QString forced = environment.value(QStringLiteral("SHOTLYN_CAPTURE")).trimmed().toLower();
    if (forced == QLatin1String("portal"))
        return CaptureBackend::Portal;
    if (forced == QLatin1String("x11"))
        return CaptureBackend::X11;
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return CaptureBackend::Portal;
    return CaptureBackend::X11;
}
