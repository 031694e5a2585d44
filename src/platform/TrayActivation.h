// Tells which kind of tray host shows the icon and which of its clicks restores the window.
#pragma once

#include <QSystemTrayIcon>

// Whether the tray icon is shown by a StatusNotifierItem host (KDE Plasma, GNOME with the AppIndicator
// extension) rather than an XEmbed tray: Qt uses such a host when one is registered on the session bus.
bool statusNotifierTrayInUse();

// Whether a click on the tray icon brings back a window hidden in the tray. A StatusNotifierItem host reports
// every click as Trigger, never as DoubleClick, so there a single click does it; an XEmbed tray keeps the
// double-click.
bool activationRestoresWindow(QSystemTrayIcon::ActivationReason reason, bool statusNotifierTray);
