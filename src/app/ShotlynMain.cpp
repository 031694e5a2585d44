/*
 * Builds and runs the main window. The constructor creates the upload driver and the controls.
 * ApplySettingsAfterCreate then restores the stored toggles and position and starts Timer1. Once
 * the window is visible, Timer1Timer raises it, checks the version when that setting is on, queues
 * the command-line files and runs a pending start action. A later instance reaches the window
 * through InstanceMessageReceived, and the driver reports back through the UploadDriverView
 * methods at the end. Closing the window stores its position and toggles and quits, while
 * EndLoopWithoutClose leaves the loop without storing them.
 */
#include "ShotlynMain.h"

#include "AppGlobals.h"
#include "BitmapImage.h"
#include "CommandLine.h"
#include "HttpClient.h"
#include "LinkForms.h"
#include "Prompter.h"
#include "SingleInstance.h"
#include "VersionCheck.h"
#include "X11Windows.h"
#include "resample.h"
#include "xSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>

// Both categories are enabled from warnings up by default, so the qCDebug lines in
// CopyDataReceived show only when a logging rule turns on debug output for them.
Q_LOGGING_CATEGORY(lcMain, "shotlyn.main", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReceive, "shotlyn.instance", QtWarningMsg)

namespace {

const char kOpenDialogTitle[] = "Select files to upload";
const char kOpenDialogFilter[] = "Pictures (jpg,png,bmp,gif) (*.jpg *.png *.bmp *.gif);;All Files (*)";

} // namespace

TShotlynMain::TShotlynMain(TSettingsStore &settings, Prompter &prompter, PictureUploader &uploader,
                           TTaskbarProgress *taskbar, const QString &title, const QUrl &siteUrl,
                           const QStringList &params, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      fSettings(settings), fPrompter(prompter), fSiteUrl(siteUrl), fParams(params),
      fDriver(std::make_unique<TUploadDriver>(settings, prompter, *this, uploader, taskbar)) {
    setWindowTitle(title);
    FormCreate();
}

TShotlynMain::~TShotlynMain() {
    FormDestroy();
}

void TShotlynMain::FormCreate() {
    setObjectName(QStringLiteral("TShotlynMain"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    CreateControls();
    CreateCaptureControls();
    // A window left of the screen's edge is moved to x = 0, keeping its y.
    if (x() < 0)
        move(0, y());
    // The window starts narrow; the driver widens it once the pending list needs to show.
    SetClientWidth(TUploadDriver::kNarrowWidth);
    EnableButtons();
    // Files dropped on the window or its pending list are queued.
    setAcceptDrops(true);

    Timer1.setInterval(kTimer1Interval);
    // Single shot: Timer1Timer restarts it while the window is still hidden, so it polls every 500
    // ms until the window shows.
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TShotlynMain::Timer1Timer);
}

void TShotlynMain::EnableButtons() {
    ButtonSelectFiles->setEnabled(true);
    ButtonCaptureArea->setEnabled(true);
    // The window picker works only with composition on, and paste only while the clipboard watch
    // sees a picture; the tray's paste action follows the paste button.
    ButtonSelectAeroWindow->setEnabled(CompositionEnabled());
    ButtonPasteFromClipboard->setEnabled(fClipboardWatch.PictureAvailable());
    fTrayPaste->setEnabled(ButtonPasteFromClipboard->isEnabled());
    // ShowSettingsWindow is still empty while the constructor runs, so ApplySettingsAfterCreate
    // checks it again.
    ButtonSettings->setEnabled(bool(ShowSettingsWindow));
}

void TShotlynMain::SetClientWidth(int clientWidth) {
    // The height is always kClientHeight (447) and only the width changes; LayoutControls places
    // the controls for that width.
    setFixedSize(clientWidth, kClientHeight);
    LayoutControls();
}

void TShotlynMain::ApplySettingsAfterCreate() {
    fUploadToggle->setChecked(fSettings.GetSettingBool(QStringLiteral("mainUpload")));
    fCaptureToggle->setChecked(fSettings.GetSettingBool(QStringLiteral("mainCapture")));
    const QPoint stored(fSettings.GetSettingInt(QStringLiteral("mainFormX")),
                        fSettings.GetSettingInt(QStringLiteral("mainFormY")));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The stored point is pulled onto the virtual desktop spanning all screens; without a primary
    // screen it is used as stored.
    move(screen ? MoveOntoDesktop(stored, screen->virtualGeometry()) : stored);
    ButtonSettings->setEnabled(bool(ShowSettingsWindow));
    Timer1.start();
}

void TShotlynMain::Timer1Timer() {
    Timer1.stop();
    // A hidden window is not raised yet: the timer is restarted and this runs again 500 ms later.
    if (!isVisible()) {
        Timer1.start();
        return;
    }
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (fSettings.GetSettingBool(QStringLiteral("settingsCheckNewV")))
        CheckVersion();
    if (!fParams.isEmpty())
        fDriver->AppendFiles(FilesFromParams(fParams));
    if (!fStartAction.isEmpty())
        RunAction(std::exchange(fStartAction, QString()));
}

void TShotlynMain::closeEvent(QCloseEvent *event) {
    // The settings are stored before quit ends the loop.
    FormClose();
    event->accept();
    QCoreApplication::quit();
}

void TShotlynMain::FormClose() {
    // The settings window copies its controls into the store when it closes; it comes with its own window.
    fSettings.SetSettingInt(QStringLiteral("mainFormX"), x());
    fSettings.SetSettingInt(QStringLiteral("mainFormY"), y());
    fSettings.SetSettingBool(QStringLiteral("mainUpload"), UploadToggleDown());
    fSettings.SetSettingBool(QStringLiteral("mainCapture"), CaptureToggleDown());
    StoreAlbumChoice();
}

void TShotlynMain::FormDestroy() {
    Timer1.stop();
    TrayIcon1->hide();
    FilesList->setModel(nullptr);
}

void TShotlynMain::EndLoopWithoutClose() {
    QCoreApplication::exit(0);
}

qint32 TShotlynMain::InstanceMessageReceived(const InstanceMessage &msg) {
    // The message is meant for the window of that title only, as a window found by class and caption would
    // be.
    if (msg.title != windowTitle())
        return 0;
    // The answer is 1 for queued files or a known action, and 0 for everything else, including a
    // title that does not match.
    switch (msg.message) {
    case kMsgCopyData:
        return CopyDataReceived(msg.id, msg.data);
    case kMsgRaise:
        // Only a raise carrying kForwardId is obeyed; other ids are answered with 0.
        if (msg.id == kForwardId)
            RaiseRequested();
        return 0;
    case kMsgAction:
        // The data is read as Latin-1: "paste" runs the paste and answers 1, while an unknown word
        // answers 0.
        return RunAction(QString::fromLatin1(msg.data)) ? 1 : 0;
    default:
        return 0;
    }
}

qint32 TShotlynMain::CopyDataReceived(quint32 id, const QByteArray &data) {
    // Any other id queues nothing and answers 0.
    if (id != kForwardId)
        return 0;
    qCDebug(lcReceive).noquote() << "received" << id << data.toHex();
    const QStringList files = FilesFromForwardedText(CopyDataText(data));
    for (const QString &file : files)
        qCDebug(lcReceive).noquote() << "queue:" << file;
    fDriver->AppendFiles(files);
    return 1;
}

void TShotlynMain::RaiseRequested() {
    // A window hidden in the tray is brought back first, as a double click on the tray icon would.
    if (fHiddenInTray)
        TrayIcon1DblClick();
    showNormal();
    raise();
    activateWindow();
}

bool TShotlynMain::RunAction(const QString &action) {
    // File selection and the window picker run from a zero-delay timer, so this call returns its
    // answer before their dialogs open.
    if (action == QLatin1String("select-files"))
        QTimer::singleShot(0, this, &TShotlynMain::ButtonSelectFilesClick);
    else if (action == QLatin1String("raise"))
        RaiseRequested();
    else if (action == QLatin1String("capture-area"))
        ButtonCaptureAreaMouseDown(false);
    else if (action == QLatin1String("paste"))
        ButtonPasteFromClipboardClick();
    else if (action == QLatin1String("pick-window"))
        QTimer::singleShot(0, this, &TShotlynMain::ButtonSelectAeroWindowClick);
    else if (action == QLatin1String("capture-window"))
        CaptureActiveWindowRequested();
    else
        return false;
    // True means the action is known, not that it succeeded.
    return true;
}

bool TShotlynMain::UploadToggleDown() const {
    return fUploadToggle->isChecked();
}
bool TShotlynMain::CaptureToggleDown() const {
    return fCaptureToggle->isChecked();
}
QString TShotlynMain::StatusText() const {
    return StatusBar1->text();
}

void TShotlynMain::ButtonSelectFilesClick() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString::fromLatin1(kOpenDialogTitle), QString(), QString::fromLatin1(kOpenDialogFilter));
    // A cancelled dialog returns an empty list and nothing is queued.
    if (!files.isEmpty())
        fDriver->AppendFiles(files);
}

void TShotlynMain::ButtonSettingsClick() {
    if (ShowSettingsWindow)
        ShowSettingsWindow();
}

void TShotlynMain::ButtonOpenFolderClick() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Globals().CapturesFolder));
}

void TShotlynMain::Label2Click() {
    QDesktopServices::openUrl(fSiteUrl);
}

void TShotlynMain::Image2Click() {
    // Resolving an absolute path replaces the site URL's whole path, so any site URL gives its
    // scheme and host followed by /donate/.
    QDesktopServices::openUrl(fSiteUrl.resolved(QUrl(QStringLiteral("/donate/"))));
}

void TShotlynMain::Exit1Click() {
    close();
}

void TShotlynMain::CheckVersion() {
    // Button1 stays disabled while the request runs inside Exec and is enabled again after every
    // answer.
    Button1->setEnabled(false);
    HttpClient HttpCli2(versioncheck::ClientSettings());
    HttpRequest request;
    request.url = versioncheck::Address(fSiteUrl);
    const HttpResponse response = HttpCli2.Exec(request);
    const versioncheck::Answer answer =
        response.Failed() ? versioncheck::Answer::Error : versioncheck::Read(response.body);
    switch (answer) {
    case versioncheck::Answer::Error:
        fPrompter.Message(QStringLiteral("Error checking version"), Prompter::Icon::Error);
        break;
    case versioncheck::Answer::NoNewVersion:
        ShowBalloon(QStringLiteral("Shotlyn"), QStringLiteral("No new version."), 1);
        break;
    case versioncheck::Answer::NewVersion:
        if (fPrompter.Confirm(QStringLiteral("New version found! Download?"))) {
            QDesktopServices::openUrl(fSiteUrl);
            // After a yes, the loop ends without FormClose, so the window's position and toggles
            // are not stored.
            EndLoopWithoutClose();
        }
        break;
    }
    Button1->setEnabled(true);
}

void TShotlynMain::CopyLink(int form) {
    // The int is cast back to a LinkForm, and the link text is built from the last image's links
    // and the site's host.
    CopyToClipboard(LinkText(static_cast<LinkForm>(form), LastImage().Links, fSiteUrl.host()));
}

void TShotlynMain::ButtonCopyClick() {
    CopyLink(int(LinkForm::Direct));
}
void TShotlynMain::ButtonOpenURLClick() {
    OpenUrl(LastImage().Links.Original);
}

void TShotlynMain::ButtonDeleteClick() {
    // With a login the picture is deleted in the account; the account calls come with the login.
    OpenUrl(LastImage().Links.deletepage);
    // The button stays off until EnableLinkButtons sees a delete link for a later upload.
    ButtonDelete->setEnabled(false);
}

// The album chooser comes with the account controls; until then the stored album stays as it is.
void TShotlynMain::StoreAlbumChoice() {}

void TShotlynMain::SetStatus(const QString &text) {
    StatusBar1->setText(text);
}

void TShotlynMain::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

void TShotlynMain::SetCancelEnabled(bool enabled) {
    ButtonCancel->setEnabled(enabled);
}

void TShotlynMain::SetProgress(qint64 maximum, qint64 position) {
    // A progress bar counts in int; pictures stay far below that, but the ratio is what shows.
    const double scale = maximum > INT_MAX ? double(INT_MAX) / double(maximum) : 1.0;
    ProgressBarVista1->setMaximum(int(double(maximum) * scale));
    ProgressBarVista1->setValue(int(double(position) * scale));
}

void TShotlynMain::SetSlotsLabel(const QString &text) {
    AccInfoSlots->setText(text);
}

void TShotlynMain::LoadPic(const Bitmap &picture) {
    // The whole picture is kept and "copy image" is enabled even when no preview can be made.
    fLastBitmap = picture;
    ButtonCopyImage->setEnabled(true);
    Bitmap scaled;
    try {
        // The picture is fitted into the 428 × 306 preview box; on failure the preview keeps its
        // previous picture.
        ResizeToFit(picture, scaled, kPreviewWidth, kPreviewHeight);
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "no preview:" << e.what();
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(ImageFromBitmap(scaled)));
}

void TShotlynMain::EnableLinkButtons(bool deleteLink) {
    ButtonCopy->setEnabled(true);
    ButtonOpenURL->setEnabled(true);
    // The delete button is only turned on here, never off.
    if (deleteLink)
        ButtonDelete->setEnabled(true);
}

void TShotlynMain::CopyToClipboard(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

void TShotlynMain::OpenUrl(const QString &url) {
    QDesktopServices::openUrl(QUrl(url));
}
