#include "app/ActionQueue.h"

#include <QApplication>

ActionQueue::ActionQueue(std::function<void(const QString &)> run, QObject *parent)
    : QObject(parent), m_run(std::move(run)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ActionQueue::onTimeout);
}

void ActionQueue::add(const QString &action) {
    m_pending.append(action);
    if (!m_timer.isActive())
        m_timer.start(0);
}

void ActionQueue::onTimeout() {
    if (m_pending.isEmpty())
        return;
    // Nothing signals the end of a modal window's loop, so the queue looks again a moment later. An action
    // that is still running (its own message box just closed) comes back here too.
    if (m_running || QApplication::activeModalWidget()) {
        m_timer.start(kModalRetryMs);
        return;
    }
    m_running = true;
    m_run(m_pending.takeFirst());
    m_running = false;
    if (!m_pending.isEmpty() && !m_timer.isActive())
        m_timer.start(0);
}
