// Runs commands from outside the window one at a time, never while a modal window waits for the user.
#pragma once

#include "app/Command.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

// Commands that come from outside the window (a later start, the command line) are taken when they arrive
// and run afterwards from the event loop, one at a time and only while no modal window waits for the user:
// one that arrives while a message box is open runs once the box is answered, never inside the box's own
// loop.
class CommandQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int kModalRetryMs = 100;

    explicit CommandQueue(std::function<void(Command)> run, QObject *parent = nullptr);

    void add(Command command);
    bool isEmpty() const { return m_pending.isEmpty(); }

private:
    void onTimeout();

    std::function<void(Command)> m_run;
    QList<Command> m_pending;
    QTimer m_timer;
    bool m_running = false;
};
