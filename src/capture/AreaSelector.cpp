#include "capture/AreaSelector.h"

#include "capture/ScreenGrab.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

namespace {
constexpr int kVeilOpacity = 150;
constexpr int kDarkenAmount = 150;
// How long the overlay waits for the window manager to map it before it takes the keyboard and pointer.
constexpr int kMapWaitMs = 2000;
constexpr int kMapPollMs = 20;

// The screen's pixels in a rectangle of the virtual desktop, as bytes to compare.
QByteArray screenSample(const QRect &area) {
    const Bitmap picture = grabScreenArea(area);
    return QByteArray(reinterpret_cast<const char *>(picture.bits()), picture.stride() * picture.height());
}
} // namespace

AreaSelector::AreaSelector(const ScreenLayout &layout, bool usePrimary)
    // Past the window manager: over every panel, without a task-bar entry, never moved or shrunk.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      m_sizeLabel(new QLabel(this)) {
    m_sizeLabel->hide();
    setWindowTitle(QStringLiteral("Cropped Capture"));
    setWindowModality(Qt::ApplicationModal);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowOpacity(kVeilOpacity / 255.0);
    const QRect area = overlayRect(layout, usePrimary);
    m_left = area.x();
    m_top = area.y();
    m_width = area.width();
    m_height = area.height();
    setGeometry(area);
    m_mapWait.setInterval(kMapPollMs);
    connect(&m_mapWait, &QTimer::timeout, this, &AreaSelector::onMapWaitTimeout);
}

AreaSelector::~AreaSelector() = default;

void AreaSelector::start(bool frozen) {
    m_frozenMethod = frozen;
    if (!frozen) {
        showOverlay();
        return;
    }
    // Windows hidden for the capture must be gone from the picture, also while a compositor fades them.
    const QRect area(m_left, m_top, m_width, m_height);
    connect(&m_settle, &ScreenSettle::settled, this, &AreaSelector::freezeDesktop, Qt::SingleShotConnection);
    m_settle.start([area] { return screenSample(area); });
}

void AreaSelector::startOnPicture(const Bitmap &desktop, const QRect &desktopArea) {
    m_frozenMethod = true;
    const QRect area = QRect(m_left, m_top, m_width, m_height).translated(-desktopArea.topLeft());
    const qreal scale = desktopArea.width() > 0 ? qreal(desktop.width()) / desktopArea.width() : 1.0;
    showFrozen(cropBitmap(desktop, toPhysical(area, scale)));
}

void AreaSelector::freezeDesktop() {
    showFrozen(grabScreenArea(QRect(m_left, m_top, m_width, m_height)));
}

void AreaSelector::showFrozen(Bitmap desktop) {
    m_frozenDesktop = std::move(desktop);
    Bitmap dark = m_frozenDesktop;
    darkenBitmap(dark, kDarkenAmount);
    m_darkenedDesktop = imageFromBitmap(dark);
    if (m_width > 0)
        m_darkenedDesktop.setDevicePixelRatio(qreal(m_darkenedDesktop.width()) / m_width);
    setWindowOpacity(1.0);
    showOverlay();
}

void AreaSelector::showOverlay() {
    // A Wayland compositor places windows itself: only a full-screen one covers the whole output.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
    // Without a window manager's help the overlay takes the keyboard and the pointer itself, once mapped.
    m_mapDeadline = QDeadlineTimer(kMapWaitMs);
    m_mapWait.start();
}

void AreaSelector::onMapWaitTimeout() {
    if (!isVisible()) {
        m_mapWait.stop();
        return;
    }
    if (!(windowHandle() && windowHandle()->isExposed()) && !m_mapDeadline.hasExpired())
        return;
    m_mapWait.stop();
    grabKeyboard();
    grabMouse();
}

void AreaSelector::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        finish({});
}

void AreaSelector::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        releaseMouse();
        finish({});
        return;
    }
    if (m_state != Waiting)
        return;
    const QPoint at = event->position().toPoint();
    m_drag = {at.x(), at.y(), at.x(), at.y()};
    m_state = Dragging;
}

void AreaSelector::mouseMoveEvent(QMouseEvent *event) {
    if (m_state != Dragging)
        return;
    const QPoint at = event->position().toPoint();
    m_sizeLabel->setText(
        QString("%1 x %2").arg(std::abs(at.x() - m_drag.left)).arg(std::abs(at.y() - m_drag.top)));
    m_drag.right = at.x();
    m_drag.bottom = at.y();
    update();
}

void AreaSelector::mouseReleaseEvent(QMouseEvent *event) {
    if (m_state != Dragging)
        return;
    const QPoint at = event->position().toPoint();
    m_drag.right = at.x();
    m_drag.bottom = at.y();
    m_state = Finished;
    if (m_drag.left > m_drag.right)
        std::swap(m_drag.left, m_drag.right);
    if (m_drag.top > m_drag.bottom)
        std::swap(m_drag.top, m_drag.bottom);
    hide();
    releaseKeyboard();
    releaseMouse();
    if (m_frozenMethod) {
        copySelection();
        return;
    }
    // The live screen is read once the veil is gone from it, including any fade of a compositor.
    const QRect area = selectionRect().translated(m_left, m_top);
    connect(&m_settle, &ScreenSettle::settled, this, &AreaSelector::copySelection, Qt::SingleShotConnection);
    m_settle.start([area] { return screenSample(area); });
}

// The release point's row and column lie outside the picture.
void AreaSelector::copySelection() {
    const QRect selection(m_drag.left, m_drag.top, m_drag.right - m_drag.left, m_drag.bottom - m_drag.top);
    Bitmap picture;
    if (!selection.isEmpty()) {
        picture = m_frozenMethod ? cropBitmap(m_frozenDesktop,
                                              toPhysical(selection, qreal(m_frozenDesktop.width()) / m_width))
                                 : grabScreenArea(selection.translated(m_left, m_top));
    }
    finish(std::move(picture));
}

// However the overlay ends, its answer goes out once.
void AreaSelector::finish(Bitmap picture) {
    if (m_finished)
        return;
    m_finished = true;
    m_settle.stop();
    m_mapWait.stop();
    m_frozenDesktop = {};
    m_darkenedDesktop = {};
    if (mouseGrabber() == this)
        releaseMouse();
    if (keyboardGrabber() == this)
        releaseKeyboard();
    close();
    emit finished(picture);
}

QRect AreaSelector::selectionRect() const {
    return QRect(QPoint(std::min(m_drag.left, m_drag.right), std::min(m_drag.top, m_drag.bottom)),
                 QSize(std::abs(m_drag.right - m_drag.left), std::abs(m_drag.bottom - m_drag.top)));
}

void AreaSelector::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (m_frozenMethod)
        painter.drawImage(0, 0, m_darkenedDesktop);
    else
        painter.fillRect(rect(), Qt::black);
    if (m_state != Dragging)
        return;
    if (m_frozenMethod) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(selectionRect(), Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.fillRect(selectionRect(), Qt::white);
    }
    painter.setPen(Qt::red);
    painter.drawText(QRect(m_drag.right - 20, m_drag.bottom + 10, 1000, 100), Qt::AlignLeft | Qt::AlignTop,
                     m_sizeLabel->text());
}

// Closed from outside (the window manager, the end of the program), the overlay chose nothing.
void AreaSelector::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    finish({});
}
