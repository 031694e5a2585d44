// Declares the main window: input buttons, preview, waiting pictures, links, account panel and tray icon.
#pragma once

#include "app/Command.h"
#include "app/CommandQueue.h"
#include "app/UploadDriver.h"
#include "app/VersionCheck.h"
#include "capture/CaptureController.h"
#include "capture/CaptureNaming.h"
#include "capture/ClipboardInput.h"
#include "imaging/Bitmap.h"
#include "service/ImageInfo.h"

#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Account;
struct DataFolders;
class Prompter;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class SettingsStore;
class TaskbarProgress;
struct InstanceMessage;
struct PictureFile;

// The main window: the input buttons, the preview, the pending list with the upload queue's driver, the link
// buttons, the account panel, the tray icon, the progress bar and the status line. It receives what later
// starts forward and stores its own settings keys when it closes.
class MainWindow : public QWidget, public UploadDriverView {
    Q_OBJECT

public:
    static constexpr int kClientHeight = 447;
    static constexpr int kStartupPollInterval = 500;
    static constexpr int kPreviewWidth = 428;
    static constexpr int kPreviewHeight = 306;
    static constexpr int kCaptureDelay = 250;

    // folders is read as it is when a capture is stored: the captures folder follows the settings.
    MainWindow(SettingsStore &settings, const DataFolders &folders, Prompter &prompter,
               PictureUploader &uploader, TaskbarProgress *taskbar, const QString &title, const QUrl &siteUrl,
               const QStringList &params, QWidget *parent = nullptr);
    ~MainWindow() override;

    void applyStoredSettings();
    // Answers a message from another instance: the forwarded command line, the raise request or a command.
    qint32 onInstanceMessage(const InstanceMessage &msg);
    void showBalloon(const QString &title, const QString &text, int icon) override;
    // Ends the message loop without closing the window, so storeWindowSettings does not run: the queue's
    // drain rule and the version check's download answer end the program this way.
    void endLoopWithoutClose() override;

    // Windows and commands that come from elsewhere (the settings and uploads windows).
    std::function<void()> showSettingsWindow;
    std::function<void()> showUploadsWindow;
    // Copies the settings window's choices into the store; runs first when the window closes.
    std::function<void()> closeSettingsWindow;
    // Deletes a picture that went up through the service's current API; showPictureDeleted() follows.
    std::function<void(const ImageInfo &)> deleteThroughCurrentApi;
    // How a delete through the current API ended: the balloon, or the service's reason and Delete again.
    void showPictureDeleted(bool deleted, const QString &message);
    // Adds a custom uploader from a .sxcu file that came as a file to upload (opened with, dropped, handed
    // over).
    std::function<void(const QString &path)> importUploader;
    // The account panel shows only while the image service is the destination.
    void setAccountPanelShown(bool shown);

    // Shows a background picture where the preview goes; the loader's error text when it could not be read.
    QString showBackgroundPicture(const PictureFile &picture);
    // Connects the account panel to the account; until then it shows the anonymous slots only.
    void attachAccount(Account &account);
    // The account panel's handlers.
    void onAlbumSelected(int index);
    void onAlbumSettingsClicked();
    void onEmptyAlbumTriggered();
    void onDeleteAlbumClicked();
    void onNewAlbumClicked();
    void onRefreshAccountClicked();
    void setAccountControlsEnabled(bool enabled);
    void showAccountLabels();
    void fillAlbumBox();

    UploadDriver &driver() { return *m_driver; }
    bool uploadToggleDown() const;
    bool captureToggleDown() const;
    const ShownPicture &lastPicture() const { return m_lastPicture; }
    QString statusText() const;
    // The tray icon comes once the window has shown (asking the desktop about its tray can take a while), or
    // when something needs it first.
    QSystemTrayIcon &trayIcon();

    // Carries out a command, whichever way it came.
    void run(Command command);
    // Runs the command once the window has shown (a start with a command switch).
    void runWhenShown(Command command) { m_startCommand = command; }
    // Takes a command from outside: it runs from the event loop once no modal window waits for the user.
    void queueCommand(Command command) { m_commands.add(command); }

    // Handlers of the controls and the tray menu.
    void onCopyClicked();
    void onOpenLinkClicked();
    void onDeleteClicked();
    void askBeforeDeleting(std::function<void()> remove);
    void checkVersion();
    void onSiteLinkClicked();
    void onDonateClicked();
    // Shows the window again when it was minimised to the tray (a click on the tray icon).
    void restoreFromTray();
    void onExitTriggered();
    void enableButtons();
    void onCopyImageClicked();

    // UploadDriverView
    void setStatus(const QString &text) override;
    void processPendingEvents() override;
    int clientWidth() const override { return width(); }
    void setClientWidth(int width) override;
    void setCancelEnabled(bool enabled) override;
    void setProgress(qint64 maximum, qint64 position) override;
    void setSlotsLabel(const QString &text) override;
    void showPreview(const Bitmap &preview, const ShownPicture &whole) override;
    QSize previewSize() const override { return {kPreviewWidth, kPreviewHeight}; }
    void enableLinkButtons(bool deleteLink) override;
    void copyToClipboard(const QString &text) override;
    void openUrl(const QString &url) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setUpWindow();
    void createControls();
    void createAccountPanel();
    void showSiteLink();
    void createTrayMenu();
    void createCaptureControls();
    void runVersionCheck(bool automatic);
    void showVersionAnswer(versioncheck::Answer answer, bool automatic);
    void layoutControls();
    void onStartupTimeout();
    void storeWindowSettings();
    void releaseControls();
    qint32 onForwardedCommandLine(quint32 id, const QByteArray &data);
    void raiseWindow();
    void selectFiles();
    void openCapturesFolder();
    // Capture commands: the controller answers later with the picture.
    void startAreaCapture(bool frozen);
    void startCapture(const CaptureRequest &request);
    void onCaptureTaken(const Bitmap &picture, const QString &label);
    void onCaptureFailed(const QString &message);
    void pasteClipboard();
    void queueClipboardPicture();
    void queueFiles(const QStringList &files);
    void storeAlbumChoice();
    bool lastPictureInAccount() const;
    void copyLink(int form);
    void onApplicationMinimized();
    void onApplicationRestored();
    void showHint(QWidget *control);
    QPushButton *makePictureButton(const QString &name, const QIcon &icon, const QString &hint);
    QToolButton *makeLinkButton(const QString &name, const QString &caption, const QString &hint);

    SettingsStore &m_settings;
    const DataFolders &m_folders;
    Prompter &m_prompter;
    const QUrl m_siteUrl;
    const QStringList m_params;
    std::unique_ptr<UploadDriver> m_driver;
    QTimer m_startupTimer;
    QTimer m_pasteTimer;
    ShownPicture m_lastPicture; // what "copy image" copies
    CaptureNamer m_namer;
    ClipboardWatcher m_clipboardWatch;
    std::unique_ptr<CaptureController> m_capture;
    std::optional<CaptureRequest> m_pendingCapture; // from the capture command until the controller answers
    QString m_captureLabel; // the source label of the last capture command: "[capture]", "(window)", ...
    bool m_hiddenInTray = false;
    std::optional<Command> m_startCommand;
    CommandQueue m_commands{[this](Command command) { run(command); }};

    QPushButton *m_selectFilesButton = nullptr;
    QPushButton *m_captureAreaButton = nullptr;
    QPushButton *m_pickWindowButton = nullptr;
    QPushButton *m_pasteButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_openFolderButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_uploadToggle = nullptr;
    QPushButton *m_captureToggle = nullptr;
    QToolButton *m_copyButton = nullptr;
    QToolButton *m_openLinkButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_copyImageButton = nullptr;
    QToolButton *m_uploadsButton = nullptr;
    QPushButton *m_checkVersionButton = nullptr;
    QLabel *m_siteLink = nullptr;
    QToolButton *m_donateButton = nullptr;
    QWidget *m_accountPanel = nullptr;
    bool m_accountPanelShown = true;
    QLabel *m_accountLabel = nullptr;
    QLabel *m_albumsLabel = nullptr;
    QLabel *m_imagesLabel = nullptr;
    QLabel *m_slotsLabel = nullptr;
    QComboBox *m_albumBox = nullptr;
    QMenu *m_albumsMenu = nullptr;
    Account *m_account = nullptr;
    QLabel *m_pendingCaption = nullptr;
    QTreeView *m_pendingView = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusLine = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_trayPasteAction = nullptr;
};
