#include "capture/WindowPicker.h"

#include "capture/WindowPickerGrid.h"
#include "capture/X11Windows.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

QScreen *primaryScreen() {
    return QGuiApplication::primaryScreen();
}

// Without a compositor a window's own contents are undefined where others cover it, so the screen is read.
QImage snapshot(const PickableWindow &window, bool composited) {
    if (window.minimised)
        return {};
    QImage picture = composited ? grabWindowContents(window.frameWindow) : QImage();
    return picture.isNull() ? grabScreenRect(window.frame) : picture;
}

} // namespace

WindowPicker::WindowPicker(QWidget *mainWindow)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), m_mainWindow(mainWindow), m_topMost(this) {
    m_topMost.setAlwaysOnTop(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setPalette(QPalette(Qt::black));
    const QRect primary = primaryScreen()->geometry();
    setGeometry(primary.right() - 2, primary.top(), 3, 3);
    setWindowOpacity(1.0 / 255);
}

void WindowPicker::start() {
    start(pickableWindows());
}

void WindowPicker::start(const std::vector<PickableWindow> &windows) {
    m_tracking = true;
    setMouseTracking(true);
    setWindowOpacity(1.0);
    placeOnScreen();
    const QImage desktop = grabScreenRect(windowFrameRect(rootWindow()));
    m_background = desktop.scaled(m_screenArea.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    m_thumbs.clear();
    m_snapshots.clear();
    const bool composited = compositionEnabled();
    for (const PickableWindow &window : windows) {
        if (!window.caption.isEmpty())
            addThumb(window.handle, snapshot(window, composited), window.caption, window.minimised);
    }
    addThumb(rootWindow(), desktop, {}, false);
    layoutThumbs();
}

// The picker asks for the whole screen, over every panel, as a full-screen window; a window manager that
// gives it less still gets a grid laid out for what the window really has.
void WindowPicker::placeOnScreen() {
    const QRect primary = primaryScreen()->geometry();
    QPoint origin = primary.topLeft();
    if (m_mainWindow && m_mainWindow->screen() && m_mainWindow->screen() != primaryScreen())
        origin = m_mainWindow->screen()->geometry().topLeft();
    m_screenArea = QRect(origin, primary.size());
    setGeometry(m_screenArea);
    setWindowState(windowState() | Qt::WindowFullScreen);
}

void WindowPicker::addThumb(WId window, const QImage &snapshot, const QString &caption, bool minimised) {
    Thumb thumb;
    thumb.window = window;
    thumb.caption = caption;
    thumb.minimised = minimised;
    m_thumbs.push_back(std::move(thumb));
    m_snapshots.push_back(snapshot);
}

void WindowPicker::layoutThumbs() {
    const WindowPickerGrid grid = computePickerGrid(size(), int(m_thumbs.size()) - 1);
    for (std::size_t i = 0; i < m_thumbs.size(); ++i) {
        Thumb &thumb = m_thumbs[i];
        thumb.rect = pickerCellRect(grid, int(i));
        const QImage &snapshot = m_snapshots[i];
        thumb.picture = snapshot.isNull() ? QImage()
                                          : snapshot.scaled(thumb.rect.size(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation);
    }
    update();
}

void WindowPicker::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    if (m_tracking && !m_thumbs.empty())
        layoutThumbs();
}

void WindowPicker::updateThumb(Thumb &thumb, int opacity) {
    if (thumb.opacity == opacity)
        return;
    thumb.opacity = opacity;
    update(thumb.rect);
}

const WindowPicker::Thumb *WindowPicker::thumbAt(const QPoint &point) const {
    for (const Thumb &thumb : m_thumbs) {
        if (thumb.rect.contains(point))
            return &thumb;
    }
    return nullptr;
}

void WindowPicker::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setOpacity(kBackgroundOpacity / 255.0);
    // The desktop stays where it is on the screen, whatever part of it the window covers.
    painter.drawImage(QRect(m_screenArea.topLeft() - geometry().topLeft(), m_screenArea.size()),
                      m_background);
    for (const Thumb &thumb : m_thumbs) {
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

void WindowPicker::mouseMoveEvent(QMouseEvent *event) {
    if (!m_tracking)
        return;
    const QPoint point = event->position().toPoint();
    for (Thumb &thumb : m_thumbs)
        updateThumb(thumb, thumb.rect.contains(point) ? kHoverOpacity : kOpacity);
}

void WindowPicker::mouseReleaseEvent(QMouseEvent *event) {
    const Thumb *thumb = thumbAt(event->position().toPoint());
    if (!thumb || m_choosing)
        return;
    if (event->button() == Qt::LeftButton)
        choose(*thumb);
    else if (event->button() == Qt::RightButton)
        reject();
}

void WindowPicker::choose(const Thumb &thumb) {
    m_choosing = true;
    const WId window = thumb.window;
    m_chosen = window;
    if (window == rootWindow()) {
        accept();
        return;
    }
    const bool minimised = thumb.minimised || isMinimised(window);
    activateClientWindow(window);
    // The restored window must have drawn itself before it is captured; clicks and keys meanwhile are
    // ignored (m_choosing).
    if (minimised)
        QTimer::singleShot(kRestoreWaitMs, this, &QDialog::accept);
    else
        accept();
}

void WindowPicker::keyPressEvent(QKeyEvent *event) {
    // Escape acts when it is released, not when QDialog would reject on the press.
    if (event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

void WindowPicker::keyReleaseEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && !m_choosing)
        reject();
    else
        QDialog::keyReleaseEvent(event);
}

void WindowPicker::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    activateWindow();
}
