// Screen captures on X11: hides the program's windows, runs the area selector or window picker, restores
// them.
#pragma once

#include "capture/CaptureController.h"
#include "capture/OwnWindows.h"
#include "capture/ScreenSettle.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class AreaSelector;
class WindowPicker;

// Captures on X11: Shotlyn's windows are hidden, and after a moment for the desktop to draw what they
// covered, the area overlay or the window's frame is read from the screen; the windows come back where they
// were. The overlay and the picker are shown without a loop of their own and report when the user is done.
class X11CaptureController : public CaptureController {
    Q_OBJECT

public:
    // The pause between hiding Shotlyn's windows and reading the screen.
    static constexpr int kCaptureDelayMs = 250;

    // mainWindow: the picker shows on its monitor, and it comes to the front after a picked window's capture.
    explicit X11CaptureController(QWidget *mainWindow, QObject *parent = nullptr);
    ~X11CaptureController() override;

    void start(const CaptureRequest &request) override;
    bool busy() const override { return m_request.has_value(); }

private:
    void onDelayTimeout();
    void showSelector();
    void onSelectorFinished(const Bitmap &picture);
    void showPicker();
    void onPickerFinished();
    void capturePickedWindow();
    void takeActiveWindow();
    void hideWindows();
    void closeNotices();
    void restoreWindows();
    // Ends the capture under way with its answer: the picture, or cancelled() for an empty one.
    void deliver(const Bitmap &picture);
    void fail(const QString &message);

    QPointer<QWidget> m_mainWindow;
    std::optional<CaptureRequest> m_request;
    QTimer m_delay;
    ScreenSettle m_settle;
    QPointer<AreaSelector> m_selector;
    QPointer<WindowPicker> m_picker;
    std::optional<WId> m_pickedWindow;
    OwnWindows m_ownWindows; // Shotlyn's windows out of the way
};
