// Window captures of the main window: the window picked among all open windows, and the active window.
#include "ShotlynMain.h"

#include "AppGlobals.h"
#include "DwmTest.h"
#include "Prompter.h"
#include "WindowCapture.h"
#include "xSettings.h"

#include <QApplication>

void TShotlynMain::ButtonSelectAeroWindowClick() {
    DwmWindow = TDwmWindows::Pick(this);
    if (!DwmWindow)
        return;
    fLeftBeforeCapture = x();
    move(-5000, y());
    CaptureTimer.setProperty("tag", 3);
    Globals().CaptureLabel = QString::fromLatin1(kWindowCaptureLabel);
    CaptureTimer.start();
}

// The active-window hot-key: the window that is in front when the timer fires; this window stays put.
void TShotlynMain::CaptureActiveWindowRequested() {
    CaptureTimer.setProperty("tag", 4);
    Globals().CaptureLabel = QString::fromLatin1(kWindowCaptureLabel);
    CaptureTimer.start();
}

void TShotlynMain::CaptureWindowByTag(int tag) {
    if (tag == 3 && DwmWindow)
        ProcessWindowCapture();
    else if (tag == 4)
        ProcessHotkeyCapture();
    DwmWindow.reset();
}

void TShotlynMain::QueueWindowCapture(const QByteArray &bmp) {
    const QString name =
        fNamer.CaptureFileName(fSettings.GetSettingString(QStringLiteral("sNameBox")), Globals().DataFolder);
    fDriver->AppendCapture(bmp, name, UploadToggleDown(), CaptureToggleDown());
}

void TShotlynMain::ProcessWindowCapture() {
    const WindowCaptureResult result = CaptureWindow(*DwmWindow);
    move(fLeftBeforeCapture, y());
    raise();
    activateWindow();
    if (!result.Ok()) {
        fPrompter.Message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    QueueWindowCapture(result.bmp);
}

void TShotlynMain::ProcessHotkeyCapture() {
    const WindowCaptureResult result = CaptureActiveWindow();
    if (!result.Ok()) {
        TrayIcon1DblClick();
        fPrompter.Message(QStringLiteral("Capture Error"), Prompter::Icon::Error);
        return;
    }
    QueueWindowCapture(result.bmp);
    QApplication::alert(this);
}
