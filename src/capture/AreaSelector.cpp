#include "capture/AreaSelector.h"

#include "capture/ScreenGrab.h"
#include "capture/ScreenSettle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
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

// The screen's pixels in a rectangle of the virtual desktop, as bytes to compare.
QByteArray screenSample(const QRect &area) {
    const Bitmap picture = grabScreenArea(area);
    return QByteArray(reinterpret_cast<const char *>(picture.bits()), picture.stride() * picture.height());
}
} // namespace

Bitmap AreaSelector::run(bool altMethod, bool usePrimary, const ScreenLayout &layout) {
    Bitmap result;
    AreaSelector overlay(layout, usePrimary, result);
    if (altMethod)
        overlay.useFrozenDesktop();
    overlay.setWindowTitle("Cropped Capture");
    overlay.exec();
    return result;
}

AreaSelector::AreaSelector(const ScreenLayout &layout, bool usePrimary, Bitmap &result)
    // Past the window manager: over every panel, without a task-bar entry, never moved or shrunk.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      m_result(result), m_sizeLabel(new QLabel(this)) {
    m_sizeLabel->hide();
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
}

AreaSelector::~AreaSelector() = default;

void AreaSelector::useFrozenDesktop() {
    m_frozenMethod = true;
    const QRect area(m_left, m_top, m_width, m_height);
    // Windows hidden for the capture must be gone from the picture, also while a compositor fades them.
    waitForSettledScreen([area] { return screenSample(area); });
    m_frozenDesktop = grabScreenArea(area);
    Bitmap dark = m_frozenDesktop;
    darkenBitmap(dark, kDarkenAmount);
    m_darkenedDesktop = imageFromBitmap(dark);
    if (m_width > 0)
        m_darkenedDesktop.setDevicePixelRatio(qreal(m_darkenedDesktop.width()) / m_width);
    setWindowOpacity(1.0);
}

void AreaSelector::exec() {
    QEventLoop loop;
    m_loop = &loop;
    show();
    raise();
    activateWindow();
    // Without a window manager's help the overlay takes the keyboard and the pointer itself, once mapped.
    QDeadlineTimer mapped(kMapWaitMs);
    while (isVisible() && !(windowHandle() && windowHandle()->isExposed()) && !mapped.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents,
                                        20);
    if (isVisible()) {
        grabKeyboard();
        grabMouse();
    }
    loop.exec();
    m_loop = nullptr;
}

void AreaSelector::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        close();
}

void AreaSelector::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        releaseMouse();
        close();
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
    QTimer::singleShot(0, this, [this] {
        const QRect area = selectionRect().translated(m_left, m_top);
        waitForSettledScreen([area] { return screenSample(area); });
        copySelection();
    });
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
    if (!picture.isEmpty())
        m_result = std::move(picture);
    close();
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

void AreaSelector::closeEvent(QCloseEvent *event) {
    m_frozenDesktop = {};
    m_darkenedDesktop = {};
    QWidget::closeEvent(event);
    if (m_loop)
        m_loop->quit();
}
