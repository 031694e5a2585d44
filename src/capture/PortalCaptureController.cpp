#include "capture/PortalCaptureController.h"

#include "capture/AreaSelector.h"
#include "capture/ScreenGrab.h"
#include "imaging/ImageCodecs.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QUrl>

namespace {
Q_LOGGING_CATEGORY(lcCapture, "shotlyn.capture", QtWarningMsg)

const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kNoPortal = QStringLiteral(
    "The desktop offers no screenshot portal (xdg-desktop-portal with a back end for this desktop)");
const QString kTimedOut = QStringLiteral("The desktop's screenshot portal did not answer in time");
const QString kPortalFailed = QStringLiteral("The desktop's screenshot portal could not take the picture");
const QString kNoFile = QStringLiteral("The desktop's screenshot portal gave no picture file");

Bitmap decodePicture(const QByteArray &bytes) {
    if (bytes.startsWith("\x89PNG"))
        return decodePng(bytes);
    if (bytes.startsWith("\xFF\xD8"))
        return decodeJpeg(bytes);
    if (bytes.startsWith("BM"))
        return decodeBmp(bytes);
    throw CodecError("not a PNG, JPEG or BMP picture");
}

QString canonicalFolder(const QString &folder) {
    return folder.isEmpty() ? QString() : QDir(folder).canonicalPath();
}
} // namespace

QStringList temporaryFolders(const QProcessEnvironment &environment) {
    QString cache = environment.value(QStringLiteral("XDG_CACHE_HOME"));
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    QStringList folders{QDir::tempPath(), cache};
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        folders << runtime;
    return folders;
}

// The file's folder is resolved, not the file itself: a link is removed, never what it points to.
bool liesInFolders(const QString &file, const QStringList &folders) {
    const QFileInfo info(file);
    const QString folder = canonicalFolder(info.absolutePath());
    if (folder.isEmpty())
        return false;
    for (const QString &candidate : folders) {
        const QString root = canonicalFolder(candidate);
        // The root folder would take in every file.
        if (root.isEmpty() || root == QLatin1String("/"))
            continue;
        if (folder == root || folder.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

PortalPicture readPortalPicture(const QString &uri, const QProcessEnvironment &environment) {
    const QUrl url(uri);
    if (uri.isEmpty() || !url.isValid() || !url.isLocalFile())
        return {{}, kNoFile};
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Could not read the screenshot %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    file.close();
    if (liesInFolders(path, temporaryFolders(environment)))
        QFile::remove(path);
    try {
        return {decodePicture(bytes), {}};
    } catch (const CodecError &e) {
        return {
            {},
            QStringLiteral("Could not read the screenshot %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
}

PortalCaptureController::PortalCaptureController(QWidget *mainWindow, QObject *parent)
    : CaptureController(parent), m_mainWindow(mainWindow) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(kCaptureDelayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] { askPortal(false); });
}

PortalCaptureController::~PortalCaptureController() {
    if (m_selector) {
        m_selector->disconnect(this);
        delete m_selector;
    }
    delete m_portal; // closes a request under way
}

void PortalCaptureController::start(const CaptureRequest &request) {
    if (busy())
        return;
    m_request = request;
    switch (request.mode) {
    case CaptureMode::Area:
    case CaptureMode::FrozenArea:
        m_ownWindows.hide();
        m_delay.start();
        break;
    case CaptureMode::PickedWindow:
    case CaptureMode::ActiveWindow:
        // The desktop lets the user choose the window, Shotlyn's own among them.
        OwnWindows::closeNotices();
        askPortal(true);
        break;
    }
}

void PortalCaptureController::askPortal(bool interactive) {
    m_interactive = interactive;
    delete m_portal;
    m_portal = new PortalRequest(QDBusConnection::sessionBus(), this);
    connect(m_portal, &PortalRequest::finished, this, &PortalCaptureController::onPortalFinished);
    const QVariantMap options{{QStringLiteral("interactive"), interactive}, {QStringLiteral("modal"), true}};
    m_portal->start(kScreenshotInterface, QStringLiteral("Screenshot"), {parentWindow()}, options);
}

// On X11 (also XWayland) the portal's dialogs belong to the main window. Qt gives a Wayland client no handle
// of its own to export (that would take xdg-foreign through Qt's private interfaces), and "wayland:" with an
// empty handle would make the portal try to import a handle that does not exist; the portal's empty
// parent_window, "no parent", says the truth instead.
QString PortalCaptureController::parentWindow() const {
    if (m_mainWindow && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:%1").arg(quint64(m_mainWindow->winId()), 0, 16);
    return {};
}

void PortalCaptureController::onPortalFinished(PortalRequest::Outcome outcome, const QVariantMap &results,
                                               const QString &error) {
    m_portal->deleteLater();
    m_portal = nullptr;
    const bool area = m_request->mode == CaptureMode::Area || m_request->mode == CaptureMode::FrozenArea;
    switch (outcome) {
    case PortalRequest::Outcome::Success:
        break;
    case PortalRequest::Outcome::Cancelled:
        deliver({});
        return;
    case PortalRequest::Outcome::Failed:
        // A desktop that takes no picture without asking the user (response 2) is asked once more,
        // interactively. A cancel (1) is the user's no and is not asked again.
        if (area && !m_interactive) {
            askPortal(true);
            return;
        }
        fail(error.isEmpty() ? kPortalFailed : kPortalFailed + QStringLiteral(": ") + error);
        return;
    case PortalRequest::Outcome::TimedOut:
        fail(kTimedOut);
        return;
    case PortalRequest::Outcome::NoPortal:
        fail(kNoPortal);
        return;
    }
    const PortalPicture read = readPortalPicture(results.value(QStringLiteral("uri")).toString(),
                                                 QProcessEnvironment::systemEnvironment());
    if (!read.error.isEmpty()) {
        fail(read.error);
        return;
    }
    if (area && !m_interactive)
        showSelector(read.picture);
    else
        deliver(read.picture);
}

void PortalCaptureController::showSelector(const Bitmap &desktop) {
    m_selector = new AreaSelector(QtScreenLayout(), m_request->primaryMonitorOnly);
    connect(m_selector, &AreaSelector::finished, this, &PortalCaptureController::onSelectorFinished);
    const QScreen *screen = QGuiApplication::primaryScreen();
    m_selector->startOnPicture(desktop, screen ? screen->virtualGeometry() : QRect());
}

void PortalCaptureController::onSelectorFinished(const Bitmap &picture) {
    m_selector->deleteLater();
    m_selector = nullptr;
    deliver(picture);
}

// The capture has ended before its answer goes out, so that whoever hears it may start the next one.
void PortalCaptureController::deliver(const Bitmap &picture) {
    const CaptureMode mode = m_request->mode;
    end();
    if (picture.isEmpty())
        emit cancelled();
    else
        emit taken(picture, captureLabel(mode));
}

void PortalCaptureController::fail(const QString &message) {
    qCInfo(lcCapture) << "capture failed:" << message;
    end();
    emit failed(message);
}

void PortalCaptureController::end() {
    m_ownWindows.restore();
    m_request.reset();
}
