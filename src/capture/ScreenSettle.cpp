#include "capture/ScreenSettle.h"

ScreenSettle::ScreenSettle(QObject *parent) : QObject(parent) {
    connect(&m_timer, &QTimer::timeout, this, &ScreenSettle::onTimeout);
}

void ScreenSettle::start(Sample sample, int timeoutMs, int intervalMs) {
    m_sample = std::move(sample);
    m_deadline = QDeadlineTimer(timeoutMs);
    m_previous = m_sample();
    m_timer.start(intervalMs);
}

void ScreenSettle::stop() {
    m_timer.stop();
    m_sample = {};
    m_previous.clear();
}

void ScreenSettle::onTimeout() {
    QByteArray current = m_sample();
    const bool still = current == m_previous;
    if (!still && !m_deadline.hasExpired()) {
        m_previous = std::move(current);
        return;
    }
    stop();
    emit settled(still);
}
