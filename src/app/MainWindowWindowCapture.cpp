// Window captures of the main window: the window picked among all open windows, and the active window.
#include "app/MainWindow.h"

#include "app/AppGlobals.h"
#include "app/DataFolders.h"
#include "capture/ScreenSettle.h"
#include "capture/WindowCapture.h"
#include "capture/WindowPicker.h"
#include "capture/X11Windows.h"
#include "platform/Prompter.h"
#include "settings/SettingsStore.h"

#include <QApplication>

void MainWindow::onPickWindowClicked() {
    if (m_captureRunning)
        return;
    m_captureRunning = true;
    m_pickedWindow = WindowPicker::pick(this);
    if (!m_pickedWindow) {
        m_captureRunning = false;
        return;
    }
    hideWindowsForCapture();
    m_captureTimer.setProperty("tag", 3);
    globals().captureLabel = QString::fromLatin1(kWindowCaptureLabel);
    m_captureTimer.start();
}

// The active-window hot-key: the window that is in front when the timer fires; this window stays put.
void MainWindow::requestActiveWindowCapture() {
    if (m_captureRunning)
        return;
    closeNoticesForCapture();
    m_captureTimer.setProperty("tag", 4);
    globals().captureLabel = QString::fromLatin1(kWindowCaptureLabel);
    m_captureTimer.start();
}

void MainWindow::captureWindowByTag(int tag) {
    if (tag == 3 && m_pickedWindow) {
        processWindowCapture();
    } else if (tag == 3) {
        restoreWindowsAfterCapture();
        m_captureRunning = false;
    } else if (tag == 4)
        processHotkeyCapture();
    m_pickedWindow.reset();
}

void MainWindow::queueWindowCapture(const Bitmap &picture) {
    const QString name =
        m_namer.captureFileName(m_settings.stringSetting(QStringLiteral("sNameBox")), m_folders.dataFolder);
    m_driver->appendCapture(picture, name, uploadToggleDown(), captureToggleDown());
}

void MainWindow::processWindowCapture() {
    // The picker and Shotlyn's windows must be gone from the screen, also while a compositor fades them.
    const QRect area = windowFrameRect(*m_pickedWindow);
    waitForSettledScreen([area] {
        const QImage image = grabScreenRect(area);
        return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    });
    const WindowCaptureResult result = captureWindow(*m_pickedWindow);
    restoreWindowsAfterCapture();
    m_captureRunning = false;
    raise();
    activateWindow();
    if (!result.ok()) {
        m_prompter.message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    queueWindowCapture(result.picture);
}

void MainWindow::processHotkeyCapture() {
    const WindowCaptureResult result = captureActiveWindow();
    if (!result.ok()) {
        onTrayIconDoubleClicked();
        m_prompter.message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    queueWindowCapture(result.picture);
    QApplication::alert(this);
}
