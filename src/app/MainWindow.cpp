#include "app/MainWindow.h"

#include "app/CommandLine.h"
#include "app/DataFolders.h"
#include "app/LinkForms.h"
#include "app/PictureFile.h"
#include "app/VersionCheck.h"
#include "capture/X11Windows.h"
#include "imaging/BitmapImage.h"
#include "imaging/Resample.h"
#include "platform/Prompter.h"
#include "platform/SingleInstance.h"
#include "platform/VisualStyles.h"
#include "service/AccountService.h"
#include "service/HttpClient.h"
#include "settings/SettingsStore.h"
#include "text/WebLink.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>

Q_LOGGING_CATEGORY(lcMain, "shotlyn.main", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReceive, "shotlyn.instance", QtWarningMsg)

namespace {

const char kOpenDialogTitle[] = "Select files to upload";
const char kOpenDialogFilter[] = "Pictures (jpg,png,bmp,gif) (*.jpg *.png *.bmp *.gif);;All Files (*)";

} // namespace

MainWindow::MainWindow(SettingsStore &settings, const DataFolders &folders, Prompter &prompter,
                       PictureUploader &uploader, TaskbarProgress *taskbar, const QString &title,
                       const QUrl &siteUrl, const QStringList &params, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_folders(folders), m_prompter(prompter), m_siteUrl(siteUrl), m_params(params),
      m_driver(std::make_unique<UploadDriver>(settings, prompter, *this, uploader, taskbar)) {
    setWindowTitle(title);
    setUpWindow();
}

MainWindow::~MainWindow() {
    releaseControls();
}

void MainWindow::setUpWindow() {
    setObjectName(QStringLiteral("MainWindow"));
    visualstyles::useWhiteSurface(this);
    createControls();
    createCaptureControls();
    if (x() < 0)
        move(0, y());
    setClientWidth(UploadDriver::kNarrowWidth);
    enableButtons();
    // Files dropped on the window or its pending list are queued.
    setAcceptDrops(true);

    m_startupTimer.setInterval(kStartupPollInterval);
    m_startupTimer.setSingleShot(true);
    connect(&m_startupTimer, &QTimer::timeout, this, &MainWindow::onStartupTimeout);
}

void MainWindow::enableButtons() {
    m_selectFilesButton->setEnabled(true);
    m_captureAreaButton->setEnabled(true);
    m_pickWindowButton->setEnabled(compositionEnabled());
    m_pasteButton->setEnabled(m_clipboardWatch.pictureAvailable());
    m_trayPasteAction->setEnabled(m_pasteButton->isEnabled());
    m_settingsButton->setEnabled(bool(showSettingsWindow));
}

void MainWindow::setClientWidth(int clientWidth) {
    setFixedSize(clientWidth, kClientHeight);
    layoutControls();
    // What the narrow window leaves outside is hidden too, so that Tab does not move the focus out of sight.
    QWidget *const rightSide[] = {m_accountPanel, m_pendingCaption, m_pendingView};
    for (QWidget *w : rightSide)
        w->setVisible(w->x() < clientWidth && (w != m_accountPanel || m_accountPanelShown));
}

void MainWindow::setAccountPanelShown(bool shown) {
    m_accountPanelShown = shown;
    m_accountPanel->setVisible(shown && m_accountPanel->x() < width());
}

void MainWindow::applyStoredSettings() {
    m_uploadToggle->setChecked(m_settings.value(BoolSetting::UploadToggle));
    m_captureToggle->setChecked(m_settings.value(BoolSetting::CaptureToggle));
    const QPoint stored(m_settings.value(IntSetting::MainWindowX), m_settings.value(IntSetting::MainWindowY));
    const QScreen *screen = QGuiApplication::primaryScreen();
    move(screen ? moveOntoDesktop(stored, screen->virtualGeometry()) : stored);
    m_settingsButton->setEnabled(bool(showSettingsWindow));
    m_startupTimer.start();
}

void MainWindow::onStartupTimeout() {
    m_startupTimer.stop();
    if (!isVisible()) {
        m_startupTimer.start();
        return;
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (m_settings.value(BoolSetting::CheckForNewVersion))
        runVersionCheck(true);
    if (!m_params.isEmpty())
        queueFiles(filesFromParams(m_params));
    if (m_startCommand)
        queueCommand(*std::exchange(m_startCommand, std::nullopt));
}

void MainWindow::closeEvent(QCloseEvent *event) {
    storeWindowSettings();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::storeWindowSettings() {
    if (closeSettingsWindow)
        closeSettingsWindow();
    // The settings window copies its controls into the store when it closes; it comes with its own window.
    m_settings.setValue(IntSetting::MainWindowX, x());
    m_settings.setValue(IntSetting::MainWindowY, y());
    m_settings.setValue(BoolSetting::UploadToggle, uploadToggleDown());
    m_settings.setValue(BoolSetting::CaptureToggle, captureToggleDown());
    storeAlbumChoice();
}

void MainWindow::releaseControls() {
    m_startupTimer.stop();
    if (m_trayIcon)
        m_trayIcon->hide();
    m_pendingView->setModel(nullptr);
}

void MainWindow::endLoopWithoutClose() {
    QCoreApplication::exit(0);
}

qint32 MainWindow::onInstanceMessage(const InstanceMessage &msg) {
    // The message is meant for the window of that title only, as a window found by class and caption would
    // be.
    if (msg.title != windowTitle())
        return 0;
    switch (msg.message) {
    case kMsgCopyData:
        return onForwardedCommandLine(msg.id, msg.data);
    case kMsgRaise:
        if (msg.id == kForwardId)
            raiseWindow();
        return 0;
    case kMsgAction: {
        // The sender gets its answer now; the command may show a message box and wait for the user.
        const std::optional<Command> command = commandNamed(QString::fromLatin1(msg.data));
        if (!command)
            return 0;
        queueCommand(*command);
        return 1;
    }
    default:
        return 0;
    }
}

qint32 MainWindow::onForwardedCommandLine(quint32 id, const QByteArray &data) {
    if (id != kForwardId)
        return 0;
    qCDebug(lcReceive).noquote() << "received" << id << data.toHex();
    const QStringList files = filesFromForwardedText(copyDataText(data));
    for (const QString &file : files)
        qCDebug(lcReceive).noquote() << "queue:" << file;
    queueFiles(files);
    return 1;
}

void MainWindow::raiseWindow() {
    if (m_hiddenInTray)
        restoreFromTray();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::run(Command command) {
    switch (command) {
    case Command::SelectFiles:
        // The file dialog waits for the user in a loop of its own: it opens once the caller has returned.
        QTimer::singleShot(0, this, &MainWindow::selectFiles);
        break;
    case Command::CaptureArea:
    case Command::CaptureAreaFrozen:
        startAreaCapture(command == Command::CaptureAreaFrozen);
        break;
    case Command::PickWindow:
        startCapture({CaptureMode::PickedWindow});
        break;
    case Command::CaptureActiveWindow:
        startCapture({CaptureMode::ActiveWindow});
        break;
    case Command::Paste:
        pasteClipboard();
        break;
    case Command::Settings:
        if (showSettingsWindow)
            showSettingsWindow();
        break;
    case Command::Raise:
        raiseWindow();
        break;
    case Command::OpenCapturesFolder:
        openCapturesFolder();
        break;
    }
}

bool MainWindow::uploadToggleDown() const {
    return m_uploadToggle->isChecked();
}
bool MainWindow::captureToggleDown() const {
    return m_captureToggle->isChecked();
}
QString MainWindow::statusText() const {
    return m_statusLine->text();
}

void MainWindow::selectFiles() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString::fromLatin1(kOpenDialogTitle), QString(), QString::fromLatin1(kOpenDialogFilter));
    if (!files.isEmpty())
        queueFiles(files);
}

void MainWindow::openCapturesFolder() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_folders.capturesFolder));
}

void MainWindow::onSiteLinkClicked() {
    QDesktopServices::openUrl(m_siteUrl);
}

void MainWindow::onDonateClicked() {
    QDesktopServices::openUrl(m_siteUrl.resolved(QUrl(QStringLiteral("/donate/"))));
}

void MainWindow::onExitTriggered() {
    close();
}

void MainWindow::checkVersion() {
    runVersionCheck(false);
}

// At start a failure only shows in the status line and a balloon: a computer without a network would meet a
// message box at every start. Asked for with the button, the failure is a message box. The request runs on
// the main loop; its answer comes in a slot and the button is enabled again when it has come.
void MainWindow::runVersionCheck(bool automatic) {
    m_checkVersionButton->setEnabled(false);
    auto *client = new HttpClient(versioncheck::clientSettings(), this);
    connect(client, &HttpClient::finished, this, [this, client, automatic](const HttpResponse &response) {
        client->deleteLater();
        m_checkVersionButton->setEnabled(true);
        showVersionAnswer(response.failed() ? versioncheck::Answer::Error
                                            : versioncheck::parseAnswer(response.body),
                          automatic);
    });
    HttpRequest request;
    request.url = versioncheck::address(m_siteUrl);
    client->start(request);
}

void MainWindow::showVersionAnswer(versioncheck::Answer answer, bool automatic) {
    switch (answer) {
    case versioncheck::Answer::Error:
        if (automatic) {
            setStatus(QStringLiteral("Error checking version"));
            showBalloon(QStringLiteral("Shotlyn"), QStringLiteral("Error checking version"), 2);
        } else {
            m_prompter.notify(QStringLiteral("Error checking version"), Prompter::Icon::Error, {});
        }
        break;
    case versioncheck::Answer::NoNewVersion:
        showBalloon(QStringLiteral("Shotlyn"), QStringLiteral("No new version."), 1);
        break;
    case versioncheck::Answer::NewVersion: {
        const QPointer<MainWindow> alive(this);
        m_prompter.ask(QStringLiteral("New version found! Download?"), [alive](bool download) {
            if (!alive || !download)
                return;
            QDesktopServices::openUrl(alive->m_siteUrl);
            alive->endLoopWithoutClose();
        });
        break;
    }
    }
}

void MainWindow::copyLink(int form) {
    copyToClipboard(linkText(static_cast<LinkForm>(form), m_driver->lastUpload().links, m_siteUrl.host()));
}

void MainWindow::onCopyClicked() {
    copyLink(int(LinkForm::Direct));
}
void MainWindow::onOpenLinkClicked() {
    openUrl(m_driver->lastUpload().links.direct);
}

// Whether the last picture can be deleted from the account: it went up there and the login is active.
bool MainWindow::lastPictureInAccount() const {
    const ImageInfo &last = m_driver->lastUpload();
    return last.inAccount && !last.hash.isEmpty() && m_account && m_account->loggedIn();
}

// The last picture is deleted the way it went up: from the account by its own hash, otherwise through its
// delete page. Whatever is logged in now has no say over an anonymous picture.
void MainWindow::onDeleteClicked() {
    const ImageInfo &last = m_driver->lastUpload();
    // Through the current API a picture without the account is deleted at once, and a custom host's delete
    // page may delete as it opens, so the user is asked first, as the image service's delete page would.
    if (last.viaCurrentApi && !lastPictureInAccount() && deleteThroughCurrentApi) {
        askBeforeDeleting([this, last] { deleteThroughCurrentApi(last); });
        return;
    }
    if (last.viaCustomUploader && !last.links.deletePage.isEmpty()) {
        askBeforeDeleting([this, page = last.links.deletePage] { openUrl(page); });
        return;
    }
    if (lastPictureInAccount())
        m_account->deleteImage(last.hash);
    else if (!last.links.deletePage.isEmpty())
        openUrl(last.links.deletePage);
    m_deleteButton->setEnabled(false);
}

// Delete stays off while the question is open, and comes back when the answer is No.
void MainWindow::askBeforeDeleting(std::function<void()> remove) {
    m_deleteButton->setEnabled(false);
    m_prompter.ask(QStringLiteral("Remove the last uploaded picture online?"),
                   [window = QPointer<MainWindow>(this), remove = std::move(remove)](bool yes) {
                       if (!window)
                           return;
                       if (yes)
                           remove();
                       else
                           window->m_deleteButton->setEnabled(true);
                   });
}

void MainWindow::showPictureDeleted(bool deleted, const QString &message) {
    if (deleted) {
        showBalloon(QStringLiteral("Shotlyn"), QStringLiteral("Image deleted."), 1);
        return;
    }
    m_deleteButton->setEnabled(true);
    m_prompter.notify(message.isEmpty() ? QStringLiteral("The picture could not be deleted.") : message,
                      Prompter::Icon::Error, {});
}

void MainWindow::storeAlbumChoice() {
    if (m_account)
        m_account->storeToSettings();
}

QString MainWindow::showBackgroundPicture(const PictureFile &picture) {
    if (picture.image.isNull())
        return picture.error;
    m_preview->setPixmap(QPixmap::fromImage(picture.image));
    return {};
}

void MainWindow::setStatus(const QString &text) {
    m_statusLine->setText(text);
}

// Paints the window at once, without running the event loop: what waits in it may not run under the caller.
void MainWindow::processPendingEvents() {
    repaint();
}

void MainWindow::setCancelEnabled(bool enabled) {
    m_cancelButton->setEnabled(enabled);
}

void MainWindow::setProgress(qint64 maximum, qint64 position) {
    // A progress bar counts in int; pictures stay far below that, but the ratio is what shows.
    const double scale = maximum > INT_MAX ? double(INT_MAX) / double(maximum) : 1.0;
    m_progressBar->setMaximum(int(double(maximum) * scale));
    m_progressBar->setValue(int(double(position) * scale));
}

void MainWindow::setSlotsLabel(const QString &text) {
    m_slotsLabel->setText(text);
}

void MainWindow::showPreview(const Bitmap &preview, const ShownPicture &whole) {
    m_lastPicture = whole;
    m_copyImageButton->setEnabled(true);
    Bitmap scaled;
    try {
        resizeToFit(preview, scaled, kPreviewWidth, kPreviewHeight);
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "no preview:" << e.what();
        return;
    }
    m_preview->setPixmap(QPixmap::fromImage(imageFromBitmap(scaled)));
}

void MainWindow::enableLinkButtons(bool deleteLink) {
    m_copyButton->setEnabled(true);
    m_openLinkButton->setEnabled(true);
    m_deleteButton->setEnabled(deleteLink || lastPictureInAccount());
}

void MainWindow::copyToClipboard(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

// Only web links reach the desktop's opener: a link that came from the service could name a local file.
void MainWindow::openUrl(const QString &url) {
    if (isWebLink(url))
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
