#include "capture/X11CaptureController.h"

#include "capture/AreaSelector.h"
#include "capture/ScreenGrab.h"
#include "capture/WindowCapture.h"
#include "capture/WindowPicker.h"
#include "capture/X11Windows.h"

namespace {
const QString kCaptureError = QStringLiteral("Capture Error");
} // namespace

X11CaptureController::X11CaptureController(QWidget *mainWindow, QObject *parent)
    : CaptureController(parent), m_mainWindow(mainWindow) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(kCaptureDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &X11CaptureController::onDelayTimeout);
}

// The overlay and the picker are windows of their own: they go with the capture, unheard.
X11CaptureController::~X11CaptureController() {
    for (QWidget *window : {static_cast<QWidget *>(m_selector), static_cast<QWidget *>(m_picker)}) {
        if (window)
            window->disconnect(this);
        delete window;
    }
}

void X11CaptureController::start(const CaptureRequest &request) {
    if (busy())
        return;
    m_request = request;
    switch (request.mode) {
    case CaptureMode::Area:
    case CaptureMode::FrozenArea:
        hideWindows();
        m_delay.start();
        break;
    case CaptureMode::PickedWindow:
        showPicker();
        break;
    case CaptureMode::ActiveWindow:
        // The window in front when the delay has passed; Shotlyn's own windows stay where they are.
        closeNotices();
        m_delay.start();
        break;
    }
}

void X11CaptureController::onDelayTimeout() {
    switch (m_request->mode) {
    case CaptureMode::Area:
    case CaptureMode::FrozenArea:
        showSelector();
        break;
    case CaptureMode::PickedWindow:
        capturePickedWindow();
        break;
    case CaptureMode::ActiveWindow:
        takeActiveWindow();
        break;
    }
}

// Without a compositing manager the translucent veil would be solid black and the user would drag blind, so
// the overlay then shows the frozen desktop, and the picture is cut from what was shown.
void X11CaptureController::showSelector() {
    const bool frozen = m_request->mode == CaptureMode::FrozenArea || !compositionEnabled();
    m_selector = new AreaSelector(QtScreenLayout(), m_request->primaryMonitorOnly);
    connect(m_selector, &AreaSelector::finished, this, &X11CaptureController::onSelectorFinished);
    m_selector->start(frozen);
}

void X11CaptureController::onSelectorFinished(const Bitmap &picture) {
    m_selector->deleteLater();
    m_selector = nullptr;
    restoreWindows();
    deliver(picture);
}

// The picker comes first, over Shotlyn's windows; they leave the screen once a window is chosen.
void X11CaptureController::showPicker() {
    m_picker = new WindowPicker(m_mainWindow);
    m_picker->setWindowModality(Qt::ApplicationModal);
    connect(m_picker, &QDialog::finished, this, &X11CaptureController::onPickerFinished);
    m_picker->start();
    m_picker->show();
}

void X11CaptureController::onPickerFinished() {
    m_pickedWindow = m_picker->chosen();
    m_picker->deleteLater();
    m_picker = nullptr;
    if (!m_pickedWindow) {
        deliver({});
        return;
    }
    hideWindows();
    m_delay.start();
}

// The picker and Shotlyn's windows must be gone from the screen, also while a compositor fades them.
void X11CaptureController::capturePickedWindow() {
    const QRect area = windowFrameRect(*m_pickedWindow);
    connect(
        &m_settle, &ScreenSettle::settled, this,
        [this] {
            const WindowCaptureResult result = captureWindow(*std::exchange(m_pickedWindow, std::nullopt));
            restoreWindows();
            if (m_mainWindow) {
                m_mainWindow->raise();
                m_mainWindow->activateWindow();
            }
            if (result.ok())
                deliver(result.picture);
            else
                fail(kCaptureError);
        },
        Qt::SingleShotConnection);
    m_settle.start([area] {
        const QImage image = grabScreenRect(area);
        return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    });
}

void X11CaptureController::takeActiveWindow() {
    const WindowCaptureResult result = captureActiveWindow();
    if (result.ok())
        deliver(result.picture);
    else
        fail(kCaptureError);
}

void X11CaptureController::hideWindows() {
    m_ownWindows.hide();
}

void X11CaptureController::closeNotices() {
    OwnWindows::closeNotices();
}

void X11CaptureController::restoreWindows() {
    m_ownWindows.restore();
}

// The capture has ended before its answer goes out, so that whoever hears it may start the next one.
void X11CaptureController::deliver(const Bitmap &picture) {
    const CaptureMode mode = m_request->mode;
    m_request.reset();
    if (picture.isEmpty())
        emit cancelled();
    else
        emit taken(picture, captureLabel(mode));
}

void X11CaptureController::fail(const QString &message) {
    m_request.reset();
    emit failed(message);
}
