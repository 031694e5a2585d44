// Screen captures through the desktop's Screenshot portal, for Wayland sessions.
#pragma once

#include "capture/CaptureController.h"
#include "capture/OwnWindows.h"
#include "platform/PortalRequest.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>
#include <optional>

class AreaSelector;

// The picture a portal answered with, read from the file its uri names.
struct PortalPicture {
    Bitmap picture;
    QString error; // for the user; empty when the picture was read
};

// Reads the picture of a portal's answer (a file:// uri, percent-encoded) and removes the file when it lies
// in a temporary or cache folder, where the portal left it for us; a file anywhere else (the user's pictures
// folder) is the user's and stays.
PortalPicture readPortalPicture(const QString &uri, const QProcessEnvironment &environment);

// The folders whose files a portal's answer may be removed from: QDir::tempPath(), $XDG_CACHE_HOME (else
// ~/.cache) and $XDG_RUNTIME_DIR.
QStringList temporaryFolders(const QProcessEnvironment &environment);
// True when file lies inside one of the folders (any depth), after links and ".." are resolved.
bool liesInFolders(const QString &file, const QStringList &folders);

// Captures through org.freedesktop.portal.Screenshot. Area captures ask the portal for the whole desktop
// without a dialog and let the user drag out the rectangle on the same overlay as on X11, over that picture;
// a desktop that refuses the quiet request gets one interactive request, whose picture (the desktop's own
// choice) is taken as it is. Window captures are interactive: the desktop lets the user choose. Shotlyn's
// windows are out of the way while the portal reads the screen.
class PortalCaptureController : public CaptureController {
    Q_OBJECT

public:
    // The pause between hiding Shotlyn's windows and asking the portal.
    static constexpr int kCaptureDelayMs = 250;

    // mainWindow: the parent of the portal's dialogs.
    explicit PortalCaptureController(QWidget *mainWindow, QObject *parent = nullptr);
    ~PortalCaptureController() override;

    void start(const CaptureRequest &request) override;
    bool busy() const override { return m_request.has_value(); }

private:
    void askPortal(bool interactive);
    void onPortalFinished(PortalRequest::Outcome outcome, const QVariantMap &results, const QString &error);
    void showSelector(const Bitmap &desktop);
    void onSelectorFinished(const Bitmap &picture);
    QString parentWindow() const;
    void deliver(const Bitmap &picture);
    void fail(const QString &message);
    void end();

    QPointer<QWidget> m_mainWindow;
    std::optional<CaptureRequest> m_request;
    bool m_interactive = false;
    QTimer m_delay;
    OwnWindows m_ownWindows;
    QPointer<PortalRequest> m_portal;
    QPointer<AreaSelector> m_selector;
};
