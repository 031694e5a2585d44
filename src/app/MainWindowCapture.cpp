// The capture commands of the main window: the area, the clipboard and "Copy Image". A 250 ms timer lets the
// window vanish from the screen first; its tag says which capture is pending.
#include "app/MainWindow.h"

#include "app/AppGlobals.h"
#include "app/DataFolders.h"
#include "capture/AreaSelector.h"
#include "capture/ClipboardInput.h"
#include "capture/ScreenGrab.h"
#include "capture/X11Windows.h"
#include "imaging/ImageCodecs.h"
#include "platform/Prompter.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

namespace {
const char kAreaHint[] =
    "Usage hints: select an area of the screen by holding the left mouse button. Use ESC or "
    "right-click to cancel";
} // namespace

void MainWindow::createCaptureControls() {
    m_captureTimer.setInterval(kCaptureDelay);
    m_captureTimer.setSingleShot(true);
    connect(&m_captureTimer, &QTimer::timeout, this, &MainWindow::onCaptureTimeout);
    connect(m_captureAreaButton, &QPushButton::pressed, this,
            [this] { onCaptureAreaPressed(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });
    connect(m_pickWindowButton, &QPushButton::clicked, this, &MainWindow::onPickWindowClicked);
    connect(m_pasteButton, &QPushButton::clicked, this, &MainWindow::onPasteClicked);
    connect(m_copyImageButton, &QToolButton::clicked, this, &MainWindow::onCopyImageClicked);
    connect(&m_clipboardWatch, &ClipboardWatcher::pictureAvailableChanged, this, [this](bool available) {
        m_pasteButton->setEnabled(available);
        m_trayPasteAction->setEnabled(available);
    });
    m_driver->storeCapture = [this](const QByteArray &png, const QString &name) {
        ::storeCapture(png, name, m_folders.capturesFolder, m_prompter);
    };
}

void MainWindow::onCaptureAreaPressed(bool altHeld) {
    if (m_captureRunning)
        return;
    if (!m_settings.boolSetting(QStringLiteral("mainHintDisabled"))) {
        m_prompter.message(QString::fromLatin1(kAreaHint));
        m_settings.setBoolSetting(QStringLiteral("mainHintDisabled"), true);
        // Kept at once, not only at exit: the hint is for a first use. A failure is reported at exit, when
        // the settings are written again.
        m_settings.saveSettings();
    }
    m_captureRunning = true;
    hideWindowsForCapture();
    m_captureTimer.setProperty("tag", altHeld ? 10 : 1);
    globals().captureLabel = QStringLiteral("[capture]");
    m_captureTimer.start();
}

// Shotlyn's own windows leave the screen for a capture: hidden, so that no window manager can keep them in
// sight, and given back at the same place afterwards.
void MainWindow::hideWindowsForCapture() {
    closeNoticesForCapture();
    m_hiddenForCapture.clear();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized() && window->windowType() != Qt::Popup &&
            window->windowType() != Qt::ToolTip)
            m_hiddenForCapture.append({window, window->pos()});
    }
    for (const auto &[window, position] : std::as_const(m_hiddenForCapture))
        window->hide();
}

// Tool-tips and the tray's balloon (which Qt draws as a window of its own where no notification service
// runs, for ten seconds) are notices of a moment: closed before a capture, not brought back.
void MainWindow::closeNoticesForCapture() {
    QToolTip::hideText();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::ToolTip)
            window->close();
    }
}

void MainWindow::restoreWindowsAfterCapture() {
    for (const auto &[window, position] : std::as_const(m_hiddenForCapture)) {
        if (!window)
            continue;
        window->move(position);
        window->show();
        window->move(position);
    }
    m_hiddenForCapture.clear();
}

void MainWindow::onPasteClicked() {
    if (!m_pasteButton->isEnabled())
        return;
    m_captureTimer.setProperty("tag", 2);
    globals().captureLabel = QStringLiteral("(clipboard)");
    m_captureTimer.start();
}

void MainWindow::onCaptureTimeout() {
    m_captureTimer.stop();
    switch (m_captureTimer.property("tag").toInt()) {
    case 1:
    case 10:
        processAreaCapture(m_captureTimer.property("tag").toInt());
        break;
    case 2:
        processClipboardPaste();
        break;
    default:
        captureWindowByTag(m_captureTimer.property("tag").toInt());
        break;
    }
}

// Without a compositing manager the translucent veil would be solid black and the user would drag blind, so
// the overlay then shows the frozen desktop, and the picture is cut from what was shown.
void MainWindow::processAreaCapture(int method) {
    const QtScreenLayout layout;
    const bool frozen = method == 10 || !compositionEnabled();
    Bitmap picture =
        AreaSelector::run(frozen, m_settings.boolSetting(QStringLiteral("settingsUsePrimary")), layout);
    restoreWindowsAfterCapture();
    m_captureRunning = false;
    if (picture.isEmpty())
        return;
    const QString name =
        m_namer.captureFileName(m_settings.stringSetting(QStringLiteral("sNameBox")), m_folders.dataFolder);
    m_driver->appendCapture(std::move(picture), name, uploadToggleDown(), captureToggleDown());
}

void MainWindow::processClipboardPaste() {
    ClipboardPaste paste = takeClipboardPicture();
    if (!paste.error.isEmpty()) {
        m_prompter.message(paste.error, Prompter::Icon::Error);
        return;
    }
    m_driver->appendCapture(std::move(paste.picture), kClipboardCaptureName, uploadToggleDown(),
                            captureToggleDown());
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
