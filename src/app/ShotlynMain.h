#pragma once

#include "Bitmap.h"
#include "CaptureNaming.h"
#include "ClipboardInput.h"
#include "ImgurTypes.h"
#include "UploadDriver.h"

#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Prompter;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class TSettingsStore;
class TTaskbarProgress;
struct InstanceMessage;

// The main window: the input buttons, the preview, the pending list with the upload queue's driver, the link
// buttons, the account panel, the tray icon, the progress bar and the status line. It receives what later
// starts forward and stores its own settings keys when it closes.
class TShotlynMain : public QWidget, public UploadDriverView {
    Q_OBJECT

public:
    static constexpr int kClientHeight = 447;
    static constexpr int kTimer1Interval = 500;
    static constexpr int kPreviewWidth = 428;
    static constexpr int kPreviewHeight = 306;
    static constexpr int kCaptureDelay = 250;

    TShotlynMain(TSettingsStore &settings, Prompter &prompter, PictureUploader &uploader,
                 TTaskbarProgress *taskbar, const QString &title, const QUrl &siteUrl,
                 const QStringList &params, QWidget *parent = nullptr);
    ~TShotlynMain() override;

    void ApplySettingsAfterCreate();
    // Answers a message from another instance: the forwarded command line, the raise request or an action.
    qint32 InstanceMessageReceived(const InstanceMessage &msg);
    void ShowBalloon(const QString &title, const QString &text, int icon) override;
    // Ends the message loop without closing the window, so FormClose does not run: the queue's drain rule
    // and the version check's download answer end the program this way.
    void EndLoopWithoutClose() override;

    // Windows and commands that come from elsewhere (the settings and uploads windows).
    std::function<void()> ShowSettingsWindow;
    std::function<void()> ShowUploadsWindow;

    TUploadDriver &Driver() { return *fDriver; }
    bool UploadToggleDown() const;
    bool CaptureToggleDown() const;
    const Bitmap &LastBitmap() const { return fLastBitmap; }
    QString StatusText() const;
    QSystemTrayIcon &TrayIcon() { return *TrayIcon1; }

    // Handlers of the controls and the tray menu.
    void ButtonSelectFilesClick();
    void ButtonOpenFolderClick();
    void ButtonSettingsClick();
    void ButtonCopyClick();
    void ButtonOpenURLClick();
    void ButtonDeleteClick();
    void CheckVersion();
    void Label2Click();
    void Image2Click();
    void TrayIcon1DblClick();
    void Exit1Click();
    void EnableButtons();
    // Capture commands; the capture itself runs when CaptureTimer fires.
    void ButtonCaptureAreaMouseDown(bool altHeld);
    void ButtonPasteFromClipboardClick();
    void ButtonSelectAeroWindowClick();
    void CaptureActiveWindowRequested();
    void PngSpeedButton4Click();
    // Runs a command-line action ("select-files", "raise", ...); false for an unknown one.
    bool RunAction(const QString &action);
    // Runs the action once the window has shown (a start with an action switch).
    void RunActionWhenShown(const QString &action) { fStartAction = action; }

    // UploadDriverView
    void SetStatus(const QString &text) override;
    void ProcessPendingEvents() override;
    int ClientWidth() const override { return width(); }
    void SetClientWidth(int width) override;
    void SetCancelEnabled(bool enabled) override;
    void SetProgress(qint64 maximum, qint64 position) override;
    void SetSlotsLabel(const QString &text) override;
    void LoadPic(const Bitmap &picture) override;
    void EnableLinkButtons(bool deleteLink) override;
    void CopyToClipboard(const QString &text) override;
    void OpenUrl(const QString &url) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void CreateControls();
    void CreateAccountPanel();
    void CreateTray();
    void CreateCaptureControls();
    void CaptureTimerTimer();
    void ProcessScreenCap(int method);
    void ProcessClipboardPaste();
    void CaptureWindowByTag(int tag);
    void ProcessWindowCapture();
    void ProcessHotkeyCapture();
    void QueueWindowCapture(const QByteArray &bmp);
    void LayoutControls();
    void Timer1Timer();
    void FormClose();
    void FormDestroy();
    qint32 CopyDataReceived(quint32 id, const QByteArray &data);
    void RaiseRequested();
    void StoreAlbumChoice();
    void CopyLink(int form);
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void ShowHint(QWidget *control);
    QPushButton *MakePictureButton(const QString &name, const QIcon &icon, const QString &hint);
    QToolButton *MakeLinkButton(const QString &name, const QString &caption, const QString &hint);

    TSettingsStore &fSettings;
    Prompter &fPrompter;
    const QUrl fSiteUrl;
    const QStringList fParams;
    std::unique_ptr<TUploadDriver> fDriver;
    QTimer Timer1;
    QTimer CaptureTimer;
    Bitmap fLastBitmap;
    TCaptureNamer fNamer;
    TClipboardWatch fClipboardWatch;
    int fLeftBeforeCapture = 0;
    std::optional<WId> DwmWindow; // the window chosen in the picker
    bool fHiddenInTray = false;
    QString fStartAction;

    QPushButton *ButtonSelectFiles = nullptr;
    QPushButton *ButtonCaptureArea = nullptr;
    QPushButton *ButtonSelectAeroWindow = nullptr;
    QPushButton *ButtonPasteFromClipboard = nullptr;
    QPushButton *ButtonSettings = nullptr;
    QPushButton *ButtonOpenFolder = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *fUploadToggle = nullptr;
    QPushButton *fCaptureToggle = nullptr;
    QToolButton *ButtonCopy = nullptr;
    QToolButton *ButtonOpenURL = nullptr;
    QToolButton *ButtonDelete = nullptr;
    QToolButton *ButtonCopyImage = nullptr;
    QToolButton *PngSpeedButton5 = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *Label2 = nullptr;
    QToolButton *Image2 = nullptr;
    QWidget *fAccountPanel = nullptr;
    QLabel *AccInfoAccount = nullptr;
    QLabel *AccInfoAlbums = nullptr;
    QLabel *AccInfoImages = nullptr;
    QLabel *AccInfoSlots = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLabel *Label5 = nullptr;
    QTreeView *FilesList = nullptr;
    QProgressBar *ProgressBarVista1 = nullptr;
    QLabel *StatusBar1 = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *TrayMenu = nullptr;
    QAction *fTrayPaste = nullptr;
};
