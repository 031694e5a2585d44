#include "ShotlynMain.h"

#include "CommandLine.h"
#include "LinkForms.h"
#include "PendingRowDelegate.h"
#include "Prompter.h"
#include "SingleInstance.h"
#include "resample.h"
#include "xSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMain, "shotlyn.main", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReceive, "shotlyn.instance", QtWarningMsg)

namespace {

const char kOpenDialogTitle[] = "Select files to upload";
const char kOpenDialogFilter[] = "Pictures (jpg,png,bmp,gif) (*.jpg *.png *.bmp *.gif);;All Files (*)";
const char kCaptureModeHint[] =
    "Capture & Upload: stores the processed screenshot and uploads.\n"
    "Only capture: only stores the screenshot (cropped area, windows and clipboard)\n"
    "Only upload: only uploads the processed/cropped screenshot\n"
    "Pictures chosen as files are never stored, and they are uploaded in any mode.";

QImage ToImage(const Bitmap &bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    for (int y = 0; y < bitmap.Height(); ++y)
        memcpy(image.scanLine(y), bitmap.Row(y), size_t(bitmap.Stride()));
    return image;
}

} // namespace

TShotlynMain::TShotlynMain(TSettingsStore &settings, Prompter &prompter, PictureUploader &uploader,
                           TTaskbarProgress *taskbar, const QString &title, const QString &siteHost,
                           const QStringList &params, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      fSettings(settings), fPrompter(prompter), fSiteHost(siteHost), fParams(params),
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
    if (x() < 0)
        move(0, y());
    SetClientWidth(TUploadDriver::kNarrowWidth);
    // Files dropped on the window or its pending list are queued.
    setAcceptDrops(true);

    Timer1.setInterval(kTimer1Interval);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TShotlynMain::Timer1Timer);
}

QToolButton *TShotlynMain::MakeLinkButton(const QString &name, const QString &caption, const QString &hint) {
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setEnabled(false);
    return button;
}

void TShotlynMain::CreateControls() {
    ButtonSelectFiles = new QPushButton(this);
    ButtonSelectFiles->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ButtonSelectFiles->setIconSize(QSize(32, 32));
    ButtonSelectFiles->setToolTip(QStringLiteral("Select files to upload"));
    connect(ButtonSelectFiles, &QPushButton::clicked, this, &TShotlynMain::ButtonSelectFilesClick);

    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setEnabled(false);
    connect(ButtonCancel, &QPushButton::clicked, fDriver.get(), &TUploadDriver::ButtonCancelClick);

    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    fUploadToggle = new QPushButton(QStringLiteral("Upload"), this);
    fCaptureToggle = new QPushButton(QStringLiteral("Capture"), this);
    for (QPushButton *b : {fUploadToggle, fCaptureToggle}) {
        b->setCheckable(true);
        b->setToolTip(QString::fromLatin1(kCaptureModeHint));
    }

    ButtonCopy = MakeLinkButton(QStringLiteral("ButtonCopy"), QStringLiteral("Copy"),
                                QStringLiteral("Copy link to clipboard"));
    auto *copyMenu = new QMenu(ButtonCopy);
    const char *copyItems[] = {"Direct Link", "Imgur Picture link", "HTML Image", "BBCode", "Linked BBCode"};
    for (int form = 0; form < 5; ++form)
        connect(copyMenu->addAction(QString::fromLatin1(copyItems[form])), &QAction::triggered, this,
                [this, form] { CopyLink(form); });
    ButtonCopy->setMenu(copyMenu);
    ButtonCopy->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ButtonCopy, &QToolButton::clicked, this, &TShotlynMain::ButtonCopyClick);

    ButtonOpenURL = MakeLinkButton(QStringLiteral("ButtonOpenURL"), QStringLiteral("Open"),
                                   QStringLiteral("Open image link in browser"));
    auto *openMenu = new QMenu(ButtonOpenURL);
    connect(openMenu->addAction(QStringLiteral("Direct Link")), &QAction::triggered, this,
            &TShotlynMain::ButtonOpenURLClick);
    connect(openMenu->addAction(QStringLiteral("Imgur Picture link")), &QAction::triggered, this,
            [this] { OpenUrl(LastImage().Links.imgurpage); });
    ButtonOpenURL->setMenu(openMenu);
    ButtonOpenURL->setPopupMode(QToolButton::MenuButtonPopup);
    connect(ButtonOpenURL, &QToolButton::clicked, this, &TShotlynMain::ButtonOpenURLClick);

    ButtonDelete = MakeLinkButton(QStringLiteral("ButtonDelete"), QStringLiteral("Delete"),
                                  QStringLiteral("Remove last uploaded picture online"));
    connect(ButtonDelete, &QToolButton::clicked, this, &TShotlynMain::ButtonDeleteClick);

    Label12 = new QLabel(QStringLiteral("Slots:"), this);
    AccInfoSlots = new QLabel(this);

    Label5 = new QLabel(QStringLiteral("Files pending upload"), this);
    FilesList = new QTreeView(this);
    FilesList->setModel(&fDriver->FilesList());
    FilesList->setRootIsDecorated(false);
    FilesList->setItemDelegate(new TPendingRowDelegate(FilesList));
    FilesList->setToolTip(QStringLiteral("Right-click for menu"));
    FilesList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *clearList = new QAction(QStringLiteral("Clear list"), FilesList);
    connect(clearList, &QAction::triggered, fDriver.get(), &TUploadDriver::Clearlist1Click);
    FilesList->addAction(clearList);
    FilesList->header()->resizeSection(0, 250);

    ProgressBarVista1 = new QProgressBar(this);
    ProgressBarVista1->setTextVisible(false);
    ProgressBarVista1->setValue(0);
    StatusBar1 = new QLabel(this);
    StatusBar1->setFrameShape(QFrame::StyledPanel);
    StatusBar1->setIndent(4);
}

void TShotlynMain::LayoutControls() {
    const int w = width();
    ButtonSelectFiles->setGeometry(4, 4, 50, 50);
    ButtonCancel->setGeometry(341, 4, 84, 50);
    Image1->setGeometry(0, 58, kPreviewWidth, kPreviewHeight);
    fUploadToggle->setGeometry(4, 368, 70, 26);
    fCaptureToggle->setGeometry(76, 368, 70, 26);
    ButtonCopy->setGeometry(182, 368, 80, 26);
    ButtonOpenURL->setGeometry(264, 368, 80, 26);
    ButtonDelete->setGeometry(346, 368, 78, 26);
    Label12->setGeometry(4, 398, 40, 16);
    AccInfoSlots->setGeometry(46, 398, 300, 16);
    Label5->setGeometry(437, 4, 330, 16);
    FilesList->setGeometry(437, 22, 338, 392);
    ProgressBarVista1->setGeometry(0, 418, w, 8);
    StatusBar1->setGeometry(0, 427, w, 20);
}

void TShotlynMain::SetClientWidth(int clientWidth) {
    setFixedSize(clientWidth, kClientHeight);
    LayoutControls();
}

void TShotlynMain::ApplySettingsAfterCreate() {
    fUploadToggle->setChecked(fSettings.GetSettingBool(QStringLiteral("mainUpload")));
    fCaptureToggle->setChecked(fSettings.GetSettingBool(QStringLiteral("mainCapture")));
    const QPoint stored(fSettings.GetSettingInt(QStringLiteral("mainFormX")),
                        fSettings.GetSettingInt(QStringLiteral("mainFormY")));
    const QScreen *screen = QGuiApplication::primaryScreen();
    move(screen ? MoveOntoDesktop(stored, screen->virtualGeometry()) : stored);
    Timer1.start();
}

void TShotlynMain::Timer1Timer() {
    Timer1.stop();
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
}

void TShotlynMain::closeEvent(QCloseEvent *event) {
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
    switch (msg.message) {
    case kMsgCopyData:
        return CopyDataReceived(msg.id, msg.data);
    case kMsgRaise:
        if (msg.id == kForwardId)
            RaiseRequested();
        return 0;
    default:
        return 0;
    }
}

qint32 TShotlynMain::CopyDataReceived(quint32 id, const QByteArray &data) {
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
    showNormal();
    raise();
    activateWindow();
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
    if (!files.isEmpty())
        fDriver->AppendFiles(files);
}

void TShotlynMain::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TShotlynMain::dropEvent(QDropEvent *event) {
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    fDriver->AppendFiles(files);
}

void TShotlynMain::CopyLink(int form) {
    CopyToClipboard(LinkText(static_cast<LinkForm>(form), LastImage().Links, fSiteHost));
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
    ButtonDelete->setEnabled(false);
}

// The version check comes with the product site's client.
void TShotlynMain::CheckVersion() {}

// The album chooser comes with the account controls; until then the stored album stays as it is.
void TShotlynMain::StoreAlbumChoice() {}

// Balloons show at the tray icon, which comes with the tray; until then they go to the log.
void TShotlynMain::ShowBalloon(const QString &title, const QString &text, int icon) {
    qCInfo(lcMain).noquote() << "balloon:" << icon << title << text;
}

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
    fLastBitmap = picture;
    Bitmap scaled;
    try {
        ResizeToFit(picture, scaled, kPreviewWidth, kPreviewHeight);
    } catch (const std::exception &e) {
        qCWarning(lcMain) << "no preview:" << e.what();
        return;
    }
    Image1->setPixmap(QPixmap::fromImage(ToImage(scaled)));
}

void TShotlynMain::EnableLinkButtons(bool deleteLink) {
    ButtonCopy->setEnabled(true);
    ButtonOpenURL->setEnabled(true);
    if (deleteLink)
        ButtonDelete->setEnabled(true);
}

void TShotlynMain::CopyToClipboard(const QString &text) {
    QGuiApplication::clipboard()->setText(text);
}

void TShotlynMain::OpenUrl(const QString &url) {
    QDesktopServices::openUrl(QUrl(url));
}
