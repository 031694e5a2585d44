#pragma once

#include "Bitmap.h"
#include "ImgurTypes.h"
#include "UploadDriver.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

class Prompter;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class TSettingsStore;
class TTaskbarProgress;
struct InstanceMessage;

// The main window: the capture-mode toggle, the preview, the pending list with the upload queue's driver, the
// link buttons, the progress bar and the status line. It receives what later starts forward and stores its
// own settings keys when it closes.
class TShotlynMain : public QWidget, public UploadDriverView {
    Q_OBJECT

public:
    static constexpr int kClientHeight = 447;
    static constexpr int kTimer1Interval = 500;
    static constexpr int kPreviewWidth = 428;
    static constexpr int kPreviewHeight = 306;

    TShotlynMain(TSettingsStore &settings, Prompter &prompter, PictureUploader &uploader,
                 TTaskbarProgress *taskbar, const QString &title, const QString &siteHost,
                 const QStringList &params, QWidget *parent = nullptr);
    ~TShotlynMain() override;

    void ApplySettingsAfterCreate();
    // Answers a message from another instance: the forwarded command line, or the raise request.
    qint32 InstanceMessageReceived(const InstanceMessage &msg);
    void ShowBalloon(const QString &title, const QString &text, int icon) override;
    // Ends the message loop without closing the window, so FormClose does not run: the queue's drain rule
    // and the version check's download answer end the program this way.
    void EndLoopWithoutClose() override;

    TUploadDriver &Driver() { return *fDriver; }
    bool UploadToggleDown() const;
    bool CaptureToggleDown() const;
    const Bitmap &LastBitmap() const { return fLastBitmap; }
    QString StatusText() const;

    // The link actions of the last upload.
    void ButtonCopyClick();
    void ButtonOpenURLClick();
    void ButtonDeleteClick();
    void ButtonSelectFilesClick();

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
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void CreateControls();
    void LayoutControls();
    void Timer1Timer();
    void FormClose();
    void FormDestroy();
    qint32 CopyDataReceived(quint32 id, const QByteArray &data);
    void RaiseRequested();
    void CheckVersion();
    void StoreAlbumChoice();
    void CopyLink(int form);
    QToolButton *MakeLinkButton(const QString &name, const QString &caption, const QString &hint);

    TSettingsStore &fSettings;
    Prompter &fPrompter;
    const QString fSiteHost;
    const QStringList fParams;
    std::unique_ptr<TUploadDriver> fDriver;
    QTimer Timer1;
    Bitmap fLastBitmap;

    QPushButton *ButtonSelectFiles = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QLabel *Image1 = nullptr;
    QPushButton *fUploadToggle = nullptr;
    QPushButton *fCaptureToggle = nullptr;
    QToolButton *ButtonCopy = nullptr;
    QToolButton *ButtonOpenURL = nullptr;
    QToolButton *ButtonDelete = nullptr;
    QLabel *Label12 = nullptr;
    QLabel *AccInfoSlots = nullptr;
    QLabel *Label5 = nullptr;
    QTreeView *FilesList = nullptr;
    QProgressBar *ProgressBarVista1 = nullptr;
    QLabel *StatusBar1 = nullptr;
};
