// Shows notices through the desktop's notification service where no tray shows them.
#pragma once

#include <QString>

// A notice on the desktop through the freedesktop notification service, for desktops without a tray.
// icon: 0 none, 1 information, 2 warning, 3 error. False when no session bus or no service answered.
bool showDesktopNotification(const QString &appName, const QString &title, const QString &text, int icon);
