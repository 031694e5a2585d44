// Waits until the screen is still after Shotlyn's windows were hidden, so no capture shows them fading.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Waits, with the event loop running on, until the screen has settled: two samples taken intervalMs apart
// are equal. Windows that were just hidden are then gone and whatever they uncovered has been drawn again,
// also under a compositing manager that fades windows out. Gives up after timeoutMs. The first sample is
// taken at once, so a screen that is already still costs one interval.
class ScreenSettle : public QObject {
    Q_OBJECT

public:
    using Sample = std::function<QByteArray()>;
    static constexpr int kTimeoutMs = 1500;
    static constexpr int kIntervalMs = 40;

    explicit ScreenSettle(QObject *parent = nullptr);

    // Starts a wait; one under way is given up without a signal.
    void start(Sample sample, int timeoutMs = kTimeoutMs, int intervalMs = kIntervalMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

signals:
    // still: two samples agreed; false when the time ran out first.
    void settled(bool still);

private:
    void onTimeout();

    Sample m_sample;
    QByteArray m_previous;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};
