/*
 * Decides whether a tray-icon click restores the window. The session bus's watcher service is
 * asked whether a StatusNotifierItem host is registered; under such a host a single Trigger click
 * restores, otherwise only a double-click does.
 */
#include "platform/TrayActivation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>

bool statusNotifierTrayInUse() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    // No bus, no bus interface or no watcher service all count as no host.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return properties.property("IsStatusNotifierHostRegistered").toBool();
}

bool activationRestoresWindow(QSystemTrayIcon::ActivationReason reason, bool statusNotifierTray) {
    return reason == QSystemTrayIcon::DoubleClick ||
           (statusNotifierTray && reason == QSystemTrayIcon::Trigger);
}
