#include "DwmTest.h"

#include "DwmGrid.h"
#include "X11Windows.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

QScreen *PrimaryScreen() {
    return QGuiApplication::primaryScreen();
}

// Without a compositor a window's own contents are undefined where others cover it, so the screen is read.
QImage Snapshot(const TWindowItem &window, bool composited) {
    if (window.minimised)
        return {};
    QImage picture = composited ? GrabWindowContents(window.frameWindow) : QImage();
    return picture.isNull() ? GrabScreenRect(window.frame) : picture;
}

} // namespace

TDwmWindows::TDwmWindows(QWidget *mainWindow)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), fMainWindow(mainWindow), fTopMost(this) {
    fTopMost.SetAlwaysOnTop(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setPalette(QPalette(Qt::black));
    const QRect primary = PrimaryScreen()->geometry();
    setGeometry(primary.right() - 2, primary.top(), 3, 3);
    setWindowOpacity(1.0 / 255);
}

std::optional<WId> TDwmWindows::Pick(QWidget *mainWindow) {
    TDwmWindows picker(mainWindow);
    picker.Start();
    picker.exec();
    return picker.Chosen();
}

void TDwmWindows::Start() {
    Start(UpdateWindowList());
}

void TDwmWindows::Start(const std::vector<TWindowItem> &windows) {
    fTracking = true;
    setMouseTracking(true);
    setWindowOpacity(1.0);
    PlaceOnScreen();
    const QSize screen = PrimaryScreen()->geometry().size();
    const QImage desktop = GrabScreenRect(WindowFrameRect(RootWindow()));
    fBackground = desktop.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const DwmGrid grid = ComputeDwmGrid(screen, int(windows.size()));
    const bool composited = CompositionEnabled();
    int cell = 0;
    for (const TWindowItem &window : windows) {
        if (!window.caption.isEmpty())
            SetThumb(window.handle, DwmCellRect(grid, cell++), Snapshot(window, composited), window.caption,
                     window.minimised);
    }
    SetThumb(RootWindow(), DwmCellRect(grid, cell), desktop, {}, false);
}

void TDwmWindows::PlaceOnScreen() {
    const QRect primary = PrimaryScreen()->geometry();
    QPoint origin = primary.topLeft();
    if (fMainWindow && fMainWindow->screen() && fMainWindow->screen() != PrimaryScreen())
        origin = fMainWindow->screen()->geometry().topLeft();
    setGeometry(QRect(origin, primary.size()));
}

void TDwmWindows::SetThumb(WId window, const QRect &rect, const QImage &snapshot, const QString &caption,
                           bool minimised) {
    Thumb thumb;
    thumb.winhandle = window;
    thumb.rect = rect;
    thumb.caption = caption;
    thumb.minimised = minimised;
    if (!snapshot.isNull())
        thumb.picture = snapshot.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fThumbs.push_back(std::move(thumb));
}

void TDwmWindows::UpdateThumb(Thumb &thumb, int opacity) {
    if (thumb.opacity == opacity)
        return;
    thumb.opacity = opacity;
    update(thumb.rect);
}

const TDwmWindows::Thumb *TDwmWindows::ThumbAt(const QPoint &point) const {
    for (const Thumb &thumb : fThumbs) {
        if (thumb.rect.contains(point))
            return &thumb;
    }
    return nullptr;
}

void TDwmWindows::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setOpacity(kBackgroundOpacity / 255.0);
    painter.drawImage(rect(), fBackground);
    for (const Thumb &thumb : fThumbs) {
        painter.setOpacity(thumb.opacity / 255.0);
        if (thumb.picture.isNull()) {
            painter.setPen(Qt::lightGray);
            painter.drawText(thumb.rect, Qt::AlignCenter | Qt::TextWordWrap, thumb.caption);
            continue;
        }
        QRect target(QPoint(), thumb.picture.size());
        target.moveCenter(thumb.rect.center());
        painter.drawImage(target, thumb.picture);
    }
}

void TDwmWindows::mouseMoveEvent(QMouseEvent *event) {
    if (!fTracking)
        return;
    const QPoint point = event->position().toPoint();
    for (Thumb &thumb : fThumbs)
        UpdateThumb(thumb, thumb.rect.contains(point) ? kHoverOpacity : kOpacity);
}

void TDwmWindows::mouseReleaseEvent(QMouseEvent *event) {
    const Thumb *thumb = ThumbAt(event->position().toPoint());
    if (!thumb || fChoosing)
        return;
    if (event->button() == Qt::LeftButton)
        Choose(*thumb);
    else if (event->button() == Qt::RightButton)
        reject();
}

void TDwmWindows::Choose(const Thumb &thumb) {
    fChoosing = true;
    const WId window = thumb.winhandle;
    if (window != RootWindow()) {
        const bool minimised = thumb.minimised || IsMinimised(window);
        ActivateWindow(window);
        // The restored window must have drawn itself before it is captured.
        if (minimised) {
            QEventLoop wait;
            QTimer::singleShot(kRestoreWaitMs, &wait, &QEventLoop::quit);
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    fChosen = window;
    accept();
}

void TDwmWindows::keyPressEvent(QKeyEvent *event) {
    // Escape acts when it is released, not when QDialog would reject on the press.
    if (event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

void TDwmWindows::keyReleaseEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && !fChoosing)
        reject();
    else
        QDialog::keyReleaseEvent(event);
}

void TDwmWindows::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    activateWindow();
}
