/*
 * Sends one Notify call to the freedesktop notification service on the session bus.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

bool showDesktopNotification(const QString &appName, const QString &title, const QString &text, int icon) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    static const char *const kIcons[] = {"", "dialog-information", "dialog-warning", "dialog-error"};
    // Arguments follow in order: app name, id to replace (0 for a new notice), icon, summary,
    // body, actions, hints, and timeout (-1 leaves it to the server).
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // An icon outside 0 to 3 falls back to the empty name, which means no icon.
    const QString iconName = QString::fromLatin1(kIcons[icon >= 0 && icon <= 3 ? icon : 0]);
    // A notice without a title shows the program's name as its summary.
    notify << appName << quint32(0) << iconName << (title.isEmpty() ? appName : title) << text
           << QStringList() << QVariantMap() << qint32(-1);
    return bus.send(notify);
}
