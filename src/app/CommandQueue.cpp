#include "app/CommandQueue.h"

#include <QApplication>

CommandQueue::CommandQueue(std::function<void(Command)> run, QObject *parent)
    : QObject(parent), m_run(std::move(run)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CommandQueue::onTimeout);
}

void CommandQueue::add(Command command) {
    m_pending.append(command);
    if (!m_timer.isActive())
        m_timer.start(0);
}

void CommandQueue::onTimeout() {
    if (m_pending.isEmpty())
        return;
    // Nothing signals the end of a modal window's loop, so the queue looks again a moment later. A command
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
