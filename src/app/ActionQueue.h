// Runs commands from outside the window one at a time, never while a modal window waits for the user.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// Actions that come from outside the window (a later start, the command line) are taken when they arrive and
// run afterwards from the event loop, one at a time and only while no modal window waits for the user: one
// that arrives while a message box is open runs once the box is answered, never inside the box's own loop.
class ActionQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int kModalRetryMs = 100;

    explicit ActionQueue(std::function<void(const QString &)> run, QObject *parent = nullptr);

    void add(const QString &action);
    bool isEmpty() const { return m_pending.isEmpty(); }

private:
    void onTimeout();

    std::function<void(const QString &)> m_run;
    QStringList m_pending;
    QTimer m_timer;
    bool m_running = false;
};
