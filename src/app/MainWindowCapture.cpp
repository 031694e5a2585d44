// The capture commands of the main window: the area, the windows and the clipboard, and "Copy Image". The
// capture controller takes the screen's pictures; the window queues what it hands over.
#include "app/MainWindow.h"

#include "app/DataFolders.h"
#include "capture/CaptureBackend.h"
#include "capture/ClipboardInput.h"
#include "capture/PortalCaptureController.h"
#include "capture/X11CaptureController.h"
#include "imaging/ImageCodecs.h"
#include "platform/Prompter.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

namespace {
const char kAreaHint[] =
    "Usage hints: select an area of the screen by holding the left mouse button. Use ESC or "
    "right-click to cancel";
} // namespace

void MainWindow::createCaptureControls() {
    if (chooseCaptureBackend(QProcessEnvironment::systemEnvironment()) == CaptureBackend::Portal)
        m_capture = std::make_unique<PortalCaptureController>(this);
    else
        m_capture = std::make_unique<X11CaptureController>(this);
    connect(m_capture.get(), &CaptureController::taken, this, &MainWindow::onCaptureTaken);
    connect(m_capture.get(), &CaptureController::failed, this, &MainWindow::onCaptureFailed);
    connect(m_capture.get(), &CaptureController::cancelled, this, [this] { m_pendingCapture.reset(); });
    // A pasted picture is taken a moment after the command, as a capture is.
    m_pasteTimer.setInterval(kCaptureDelay);
    m_pasteTimer.setSingleShot(true);
    connect(&m_pasteTimer, &QTimer::timeout, this, &MainWindow::queueClipboardPicture);
    // Alt held as the button goes down asks for the frozen desktop.
    connect(m_captureAreaButton, &QPushButton::pressed, this, [this] {
        const bool altHeld = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        run(altHeld ? Command::CaptureAreaFrozen : Command::CaptureArea);
    });
    connect(m_pickWindowButton, &QPushButton::clicked, this, [this] { run(Command::PickWindow); });
    connect(m_pasteButton, &QPushButton::clicked, this, [this] { run(Command::Paste); });
    connect(m_copyImageButton, &QToolButton::clicked, this, &MainWindow::onCopyImageClicked);
    connect(&m_clipboardWatch, &ClipboardWatcher::pictureAvailableChanged, this, [this](bool available) {
        m_pasteButton->setEnabled(available);
        m_trayPasteAction->setEnabled(available);
    });
    m_driver->storeCapture = [this](const QByteArray &png, const QString &name, Prompter &messages) {
        ::storeCapture(png, name, m_folders.capturesFolder, messages);
    };
}

void MainWindow::startAreaCapture(bool frozen) {
    if (m_capture->busy())
        return;
    if (!m_settings.value(BoolSetting::AreaHintDisabled)) {
        m_prompter.message(QString::fromLatin1(kAreaHint));
        m_settings.setValue(BoolSetting::AreaHintDisabled, true);
        // Kept at once, not only at exit: the hint is for a first use. A failure is reported at exit, when
        // the settings are written again.
        m_settings.saveSettings();
    }
    const CaptureMode mode = frozen ? CaptureMode::FrozenArea : CaptureMode::Area;
    startCapture({mode, m_settings.value(BoolSetting::SelectOnPrimaryScreen)});
}

// The capture's label counts from the command on, also when the user then cancels; a picked window's once
// one was picked.
void MainWindow::startCapture(const CaptureRequest &request) {
    if (m_capture->busy())
        return;
    if (request.mode != CaptureMode::PickedWindow)
        m_captureLabel = captureLabel(request.mode);
    m_pendingCapture = request;
    m_capture->start(request);
}

void MainWindow::onCaptureTaken(const Bitmap &picture, const QString &label) {
    const std::optional<CaptureRequest> request = std::exchange(m_pendingCapture, std::nullopt);
    m_captureLabel = label;
    const QString name =
        m_namer.captureFileName(m_settings.value(StringSetting::NamePattern), m_folders.dataFolder);
    m_driver->appendCapture(picture, name, label, uploadToggleDown(), captureToggleDown());
    // The active window's capture leaves Shotlyn where it is, so its task-bar entry says that one came.
    if (request && request->mode == CaptureMode::ActiveWindow)
        QApplication::alert(this);
}

void MainWindow::onCaptureFailed(const QString &message) {
    const std::optional<CaptureRequest> request = std::exchange(m_pendingCapture, std::nullopt);
    if (request && request->mode == CaptureMode::PickedWindow)
        m_captureLabel = captureLabel(request->mode);
    // A hot-key's failure is told in the window, wherever it was.
    if (request && request->mode == CaptureMode::ActiveWindow)
        restoreFromTray();
    m_prompter.message(message, Prompter::Icon::Error);
}

void MainWindow::pasteClipboard() {
    if (!m_pasteButton->isEnabled())
        return;
    m_captureLabel = kClipboardCaptureLabel;
    m_pasteTimer.start();
}

void MainWindow::queueClipboardPicture() {
    ClipboardPaste paste = takeClipboardPicture();
    if (!paste.error.isEmpty()) {
        m_prompter.message(paste.error, Prompter::Icon::Error);
        return;
    }
    m_driver->appendCapture(std::move(paste.picture), kClipboardCaptureName, kClipboardCaptureLabel,
                            uploadToggleDown(), captureToggleDown());
}

// Files chosen, dropped or handed over carry the label of the last capture command into the history.
// An uploader file (.sxcu) among them is added to the destinations instead.
void MainWindow::queueFiles(const QStringList &files) {
    QStringList pictures;
    for (const QString &file : files) {
        if (importUploader && file.endsWith(QLatin1String(".sxcu"), Qt::CaseInsensitive))
            importUploader(file);
        else
            pictures << file;
    }
    if (!pictures.isEmpty())
        m_driver->appendFiles(pictures, m_captureLabel);
}

void MainWindow::onCopyImageClicked() {
    if (m_lastPicture.isEmpty())
        return;
    try {
        copyPictureToClipboard(*m_lastPicture.pixels());
    } catch (const CodecError &e) {
        m_prompter.message(QString::fromUtf8(e.what()), Prompter::Icon::Error);
    }
}
