#include "platform/TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {
const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/shotlyn");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
} // namespace

TaskbarProgress::TaskbarProgress(const QString &desktopFileName)
    : m_appUri(QStringLiteral("application://") + desktopFileName) {}

void TaskbarProgress::setProgress(qint64 total, qint64 done) {
    m_progress = total > 0 ? qBound(0.0, double(done) / double(total), 1.0) : 0.0;
    if (m_lastState == NoProgress)
        m_lastState = Normal;
    send(m_progress, true, m_lastState == Error);
}

void TaskbarProgress::setState(int state) {
    if (state == m_lastState)
        return;
    m_lastState = state;
    send(m_progress, state != NoProgress, state == Error);
}

void TaskbarProgress::disable() {
    if (m_lastState == NoProgress)
        return;
    m_lastState = NoProgress;
    m_progress = 0;
    send(0, false, false);
}

void TaskbarProgress::send(double progress, bool visible, bool urgent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("progress"), progress},
                                 {QStringLiteral("progress-visible"), visible},
                                 {QStringLiteral("urgent"), urgent}};
    update << m_appUri << properties;
    bus.send(update);
}
