#include "WindowPicker.h"

#include "WindowPickerGrid.h"
#include "X11Windows.h"

#include <QEventLoop>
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

std::optional<WId> WindowPicker::pick(QWidget *mainWindow) {
    WindowPicker picker(mainWindow);
    picker.start();
    picker.exec();
    return picker.chosen();
}

void WindowPicker::start() {
    start(pickableWindows());
}

void WindowPicker::start(const std::vector<PickableWindow> &windows) {
    m_tracking = true;
    setMouseTracking(true);
    setWindowOpacity(1.0);
    placeOnScreen();
    const QSize screen = primaryScreen()->geometry().size();
    const QImage desktop = grabScreenRect(windowFrameRect(rootWindow()));
    m_background = desktop.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const WindowPickerGrid grid = computePickerGrid(screen, int(windows.size()));
    const bool composited = compositionEnabled();
    int cell = 0;
    for (const PickableWindow &window : windows) {
        if (!window.caption.isEmpty())
            setThumb(window.handle, pickerCellRect(grid, cell++), snapshot(window, composited),
                     window.caption, window.minimised);
    }
    setThumb(rootWindow(), pickerCellRect(grid, cell), desktop, {}, false);
}

void WindowPicker::placeOnScreen() {
    const QRect primary = primaryScreen()->geometry();
    QPoint origin = primary.topLeft();
    if (m_mainWindow && m_mainWindow->screen() && m_mainWindow->screen() != primaryScreen())
        origin = m_mainWindow->screen()->geometry().topLeft();
    setGeometry(QRect(origin, primary.size()));
}

void WindowPicker::setThumb(WId window, const QRect &rect, const QImage &snapshot, const QString &caption,
                            bool minimised) {
    Thumb thumb;
    thumb.window = window;
    thumb.rect = rect;
    thumb.caption = caption;
    thumb.minimised = minimised;
    if (!snapshot.isNull())
        thumb.picture = snapshot.scaled(rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_thumbs.push_back(std::move(thumb));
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
    painter.drawImage(rect(), m_background);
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
    if (window != rootWindow()) {
        const bool minimised = thumb.minimised || isMinimised(window);
        activateClientWindow(window);
        // The restored window must have drawn itself before it is captured.
        if (minimised) {
            QEventLoop wait;
            QTimer::singleShot(kRestoreWaitMs, &wait, &QEventLoop::quit);
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    m_chosen = window;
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
