#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class Prompter;
class QPushButton;
class TSettingsStore;
struct InstanceMessage;

// The main window. It owns the capture-mode toggle, receives what later starts forward, and stores its own
// settings keys when it closes.
class TShotlynMain : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNarrowClientWidth = 429;
    static constexpr int kClientHeight = 447;
    static constexpr int kTimer1Interval = 500;

    TShotlynMain(TSettingsStore &settings, Prompter &prompter, const QString &title,
                 const QStringList &params, QWidget *parent = nullptr);
    ~TShotlynMain() override;

    void ApplySettingsAfterCreate();
    // Answers a message from another instance: the forwarded command line, or the raise request.
    qint32 InstanceMessageReceived(const InstanceMessage &msg);
    // Ends the message loop without closing the window, so FormClose does not run: the queue's drain rule
    // and the version check's download answer end the program this way.
    void EndLoopWithoutClose();
    void ShowBalloon(const QString &title, const QString &text, int icon);

    bool UploadToggleDown() const;
    bool CaptureToggleDown() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void FormClose();
    void FormDestroy();
    qint32 CopyDataReceived(quint32 id, const QByteArray &data);
    void RaiseRequested();
    void QueueFiles(const QStringList &files);
    void StartQueueDriver();
    void CheckVersion();
    void StoreAlbumChoice();

    TSettingsStore &fSettings;
    Prompter &fPrompter;
    const QStringList fParams;
    QTimer Timer1;
    QPushButton *fUploadToggle = nullptr;
    QPushButton *fCaptureToggle = nullptr;
};
