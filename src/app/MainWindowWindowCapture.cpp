// Window captures of the main window: the window picked among all open windows, and the active window.
#include "MainWindow.h"

#include "AppGlobals.h"
#include "Prompter.h"
#include "SettingsStore.h"
#include "WindowCapture.h"
#include "WindowPicker.h"

#include <QApplication>

void MainWindow::onPickWindowClicked() {
    m_pickedWindow = WindowPicker::pick(this);
    if (!m_pickedWindow)
        return;
    m_leftBeforeCapture = x();
    move(-5000, y());
    m_captureTimer.setProperty("tag", 3);
    globals().captureLabel = QString::fromLatin1(kWindowCaptureLabel);
    m_captureTimer.start();
}

// The active-window hot-key: the window that is in front when the timer fires; this window stays put.
void MainWindow::requestActiveWindowCapture() {
    m_captureTimer.setProperty("tag", 4);
    globals().captureLabel = QString::fromLatin1(kWindowCaptureLabel);
    m_captureTimer.start();
}

void MainWindow::captureWindowByTag(int tag) {
    if (tag == 3 && m_pickedWindow)
        processWindowCapture();
    else if (tag == 4)
        processHotkeyCapture();
    m_pickedWindow.reset();
}

void MainWindow::queueWindowCapture(const QByteArray &bmp) {
    const QString name =
        m_namer.captureFileName(m_settings.stringSetting(QStringLiteral("sNameBox")), globals().dataFolder);
    m_driver->appendCapture(bmp, name, uploadToggleDown(), captureToggleDown());
}

void MainWindow::processWindowCapture() {
    const WindowCaptureResult result = captureWindow(*m_pickedWindow);
    move(m_leftBeforeCapture, y());
    raise();
    activateWindow();
    if (!result.ok()) {
        m_prompter.message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    queueWindowCapture(result.bmp);
}

void MainWindow::processHotkeyCapture() {
    const WindowCaptureResult result = captureActiveWindow();
    if (!result.ok()) {
        onTrayIconDoubleClicked();
        m_prompter.message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    queueWindowCapture(result.bmp);
    QApplication::alert(this);
}
