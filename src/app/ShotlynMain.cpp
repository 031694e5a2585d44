#include "ShotlynMain.h"

#include "CommandLine.h"
#include "SingleInstance.h"
#include "xSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMain, "shotlyn.main", QtWarningMsg)
Q_LOGGING_CATEGORY(lcReceive, "shotlyn.instance", QtWarningMsg)

TShotlynMain::TShotlynMain(TSettingsStore &settings, Prompter &prompter, const QString &title,
                           const QStringList &params, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      fSettings(settings), fPrompter(prompter), fParams(params) {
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

    fUploadToggle = new QPushButton(QStringLiteral("Upload"), this);
    fCaptureToggle = new QPushButton(QStringLiteral("Capture"), this);
    auto *toggles = new QHBoxLayout;
    for (QPushButton *b : {fUploadToggle, fCaptureToggle}) {
        b->setCheckable(true);
        toggles->addWidget(b);
    }
    toggles->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(toggles);

    if (x() < 0)
        move(0, y());
    setFixedSize(kNarrowClientWidth, kClientHeight);

    Timer1.setInterval(kTimer1Interval);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TShotlynMain::Timer1Timer);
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
    if (!fParams.isEmpty()) {
        QueueFiles(FilesFromParams(fParams));
        StartQueueDriver();
    }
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
    // The queue, the last picture and the clipboard watch are owned by their subsystems' members of this
    // window and end with it.
    Timer1.stop();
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
    QueueFiles(FilesFromForwardedText(CopyDataText(data)));
    StartQueueDriver();
    return 1;
}

void TShotlynMain::RaiseRequested() {
    QApplication::setActiveWindow(this);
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

// Until the upload queue lands, the names only reach this one entry point.
void TShotlynMain::QueueFiles(const QStringList &files) {
    for (const QString &file : files)
        qCInfo(lcMain).noquote() << "queue:" << file;
}

// Starts the queue's driver; the driver comes with the upload queue.
void TShotlynMain::StartQueueDriver() {}

// The version check comes with the product site's client.
void TShotlynMain::CheckVersion() {}

// The album chooser comes with the account controls; until then the stored album stays as it is.
void TShotlynMain::StoreAlbumChoice() {}

// Balloons show at the tray icon, which comes with the tray; until then they go to the log.
void TShotlynMain::ShowBalloon(const QString &title, const QString &text, int icon) {
    qCInfo(lcMain).noquote() << "balloon:" << icon << title << text;
}
