#pragma once

#include <QString>

// Progress on the program's task-bar entry, through the desktop's launcher-entry signal
// (com.canonical.Unity.LauncherEntry) when a session bus exists; otherwise nothing is shown.
class TTaskbarProgress {
public:
    // States as the task bar knows them.
    enum State { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

    explicit TTaskbarProgress(const QString &desktopFileName = QStringLiteral("shotlyn.desktop"));

    void SetTaskbarProgress(qint64 total, qint64 done);
    void SetTaskbarMode(int state);
    void DisableTaskbarProgress();
    int LastTaskbarstatus() const { return fLastState; }

private:
    void Send(double progress, bool visible, bool urgent);

    QString fAppUri;
    int fLastState = NoProgress;
    double fProgress = 0;
};
