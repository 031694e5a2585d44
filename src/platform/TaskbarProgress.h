// Shows progress on the program's task-bar entry through the desktop's launcher signal.
#pragma once

#include <QString>

// Progress on the program's task-bar entry, through the desktop's launcher-entry signal
// (com.canonical.Unity.LauncherEntry) when a session bus exists; otherwise nothing is shown.
class TaskbarProgress {
public:
    // States as the task bar knows them.
    enum State { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

    explicit TaskbarProgress(const QString &desktopFileName = QStringLiteral("shotlyn.desktop"));

    void setProgress(qint64 total, qint64 done);
    void setState(int state);
    void disable();
    int lastState() const { return m_lastState; }

private:
    void send(double progress, bool visible, bool urgent);

    QString m_appUri;
    int m_lastState = NoProgress;
    double m_progress = 0;
};
