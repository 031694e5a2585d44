// The capture commands of the main window: the area, the clipboard and "Copy Image". A 250 ms timer lets the
// window vanish from the screen first; its tag says which capture is pending.
#include "ShotlynMain.h"

#include "AppGlobals.h"
#include "ClipboardInput.h"
#include "Prompter.h"
#include "ScreenGrab.h"
#include "cropwizFS.h"
#include "xSettings.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

namespace {
const char kAreaHint[] =
    "Usage hints: select an area of the screen by holding the left mouse button. Use ESC or "
    "right-click to cancel";
} // namespace

void TShotlynMain::CreateCaptureControls() {
    CaptureTimer.setInterval(kCaptureDelay);
    CaptureTimer.setSingleShot(true);
    connect(&CaptureTimer, &QTimer::timeout, this, &TShotlynMain::CaptureTimerTimer);
    connect(ButtonCaptureArea, &QPushButton::pressed, this, [this] {
        ButtonCaptureAreaMouseDown(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    });
    connect(ButtonSelectAeroWindow, &QPushButton::clicked, this, &TShotlynMain::ButtonSelectAeroWindowClick);
    connect(ButtonPasteFromClipboard, &QPushButton::clicked, this,
            &TShotlynMain::ButtonPasteFromClipboardClick);
    connect(ButtonCopyImage, &QToolButton::clicked, this, &TShotlynMain::PngSpeedButton4Click);
    connect(&fClipboardWatch, &TClipboardWatch::pictureAvailableChanged, this, [this](bool available) {
        ButtonPasteFromClipboard->setEnabled(available);
        fTrayPaste->setEnabled(available);
    });
    fDriver->StoreCapture = [this](const QByteArray &png, const QString &name) {
        ::StoreCapture(png, name, Globals().CapturesFolder, fPrompter);
    };
}

void TShotlynMain::ButtonCaptureAreaMouseDown(bool altHeld) {
    if (!fSettings.GetSettingBool(QStringLiteral("mainHintDisabled"))) {
        fPrompter.Message(QString::fromLatin1(kAreaHint));
        fSettings.SetSettingBool(QStringLiteral("mainHintDisabled"), true);
    }
    fLeftBeforeCapture = x();
    move(-5000, y());
    CaptureTimer.setProperty("tag", altHeld ? 10 : 1);
    Globals().CaptureLabel = QStringLiteral("[capture]");
    CaptureTimer.start();
}

void TShotlynMain::ButtonPasteFromClipboardClick() {
    if (!ButtonPasteFromClipboard->isEnabled())
        return;
    CaptureTimer.setProperty("tag", 2);
    Globals().CaptureLabel = QStringLiteral("(clipboard)");
    CaptureTimer.start();
}

void TShotlynMain::CaptureTimerTimer() {
    CaptureTimer.stop();
    switch (CaptureTimer.property("tag").toInt()) {
    case 1:
    case 10:
        ProcessScreenCap(CaptureTimer.property("tag").toInt());
        break;
    case 2:
        ProcessClipboardPaste();
        break;
    default:
        CaptureWindowByTag(CaptureTimer.property("tag").toInt());
        break;
    }
}

void TShotlynMain::ProcessScreenCap(int method) {
    const QtScreenLayout layout;
    const QByteArray bmp = TCropWizardFS::Run(
        method == 10, fSettings.GetSettingBool(QStringLiteral("settingsUsePrimary")), layout);
    move(fLeftBeforeCapture, y());
    if (bmp.isEmpty())
        return;
    const QString name =
        fNamer.CaptureFileName(fSettings.GetSettingString(QStringLiteral("sNameBox")), Globals().DataFolder);
    fDriver->AppendCapture(bmp, name, UploadToggleDown(), CaptureToggleDown());
}

void TShotlynMain::ProcessClipboardPaste() {
    const ClipboardPaste paste = TakeClipboardPicture();
    if (!paste.error.isEmpty()) {
        fPrompter.Message(paste.error, Prompter::Icon::Error);
        return;
    }
    fDriver->AppendCapture(paste.bmp, kClipboardCaptureName, UploadToggleDown(), CaptureToggleDown());
}

void TShotlynMain::PngSpeedButton4Click() {
    if (!fLastBitmap.IsEmpty())
        CopyPictureToClipboard(fLastBitmap);
}
