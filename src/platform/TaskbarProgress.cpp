#include "TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {
const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/shotlyn");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
} // namespace

TTaskbarProgress::TTaskbarProgress(const QString &desktopFileName)
    : fAppUri(QStringLiteral("application://") + desktopFileName) {}

void TTaskbarProgress::SetTaskbarProgress(qint64 total, qint64 done) {
    fProgress = total > 0 ? qBound(0.0, double(done) / double(total), 1.0) : 0.0;
    if (fLastState == NoProgress)
        fLastState = Normal;
    Send(fProgress, true, fLastState == Error);
}

void TTaskbarProgress::SetTaskbarMode(int state) {
    if (state == fLastState)
        return;
    fLastState = state;
    Send(fProgress, state != NoProgress, state == Error);
}

void TTaskbarProgress::DisableTaskbarProgress() {
    if (fLastState == NoProgress)
        return;
    fLastState = NoProgress;
    fProgress = 0;
    Send(0, false, false);
}

void TTaskbarProgress::Send(double progress, bool visible, bool urgent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("progress"), progress},
                                 {QStringLiteral("progress-visible"), visible},
                                 {QStringLiteral("urgent"), urgent}};
    update << fAppUri << properties;
    bus.send(update);
}
