#include "capture/ScreenSettle.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

bool waitForSettledScreen(const std::function<QByteArray()> &sample, int timeoutMs, int intervalMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray previous = sample();
    while (!deadline.hasExpired()) {
        QEventLoop wait;
        QTimer::singleShot(intervalMs, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        QByteArray current = sample();
        if (current == previous)
            return true;
        previous = std::move(current);
    }
    return false;
}
