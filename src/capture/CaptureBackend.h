// Chooses how the screen is read: through X11 or through the desktop's Screenshot portal.
#pragma once

#include <QProcessEnvironment>

enum class CaptureBackend { X11, Portal };

// SHOTLYN_CAPTURE=portal or x11 forces one; otherwise a Wayland session (XDG_SESSION_TYPE=wayland or a
// WAYLAND_DISPLAY) captures through the portal, where a grab of the root window shows black or stale pixels,
// and every other session through X11.
CaptureBackend chooseCaptureBackend(const QProcessEnvironment &environment);
