/*
 * Runs a full-screen overlay on which the user drags out a rectangle, and returns that area of the
 * screen as BMP bytes. Run binds a local byte array to the overlay by reference, optionally
 * switches it to the alternate method, and blocks in Exec's nested event loop until closeEvent
 * quits it. Mouse events move mode from Waiting to Dragging to Finished while t holds the press
 * point and the current point. On release the overlay hides itself, and CopySelection fills mem:
 * at once from the frozen picture, or after a delay from the live screen.
 */
#include "cropwizFS.h"

#include "ImageCodecs.h"
#include "ScreenGrab.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cstdlib>

namespace {
constexpr int kVeilOpacity = 150;
constexpr int kDarkenAmount = 150;
// Windows uncovered by the hidden overlay repaint themselves (and a compositor redraws) before the screen
// is read; the window system gives no signal for "everyone has repainted".
constexpr int kScreenSettleMs = 200;
} // namespace

QByteArray TCropWizardFS::Run(bool altMethod, bool usePrimary, const ScreenLayout &layout) {
    // Declared before the overlay, so it outlives the overlay's reference to it; it stays empty
    // unless CopySelection encodes a picture.
    QByteArray mem;
    TCropWizardFS overlay(layout, usePrimary, mem);
    if (altMethod)
        overlay.AltMeth();
    overlay.setWindowTitle("Cropped Capture");
    overlay.Exec();
    return mem;
}

TCropWizardFS::TCropWizardFS(const ScreenLayout &layout, bool usePrimary, QByteArray &mem)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), mem(mem),
      Label2(new QLabel(this)) {
    Label2->hide();
    setWindowModality(Qt::ApplicationModal);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // 150 / 255 gives an opacity of about 0.59, so the black fill in paintEvent shows as a
    // translucent veil over the live desktop.
    setWindowOpacity(kVeilOpacity / 255.0);
    const QRect area = OverlayRect(layout, usePrimary);
    // The overlay's screen origin; selections are kept in overlay coordinates and shifted by this
    // origin for the screen grab.
    xx = area.x();
    yy = area.y();
    w = area.width();
    h = area.height();
    setGeometry(area);
}

TCropWizardFS::~TCropWizardFS() = default;

void TCropWizardFS::AltMeth() {
    AltMethod = true;
    const QRect area(xx, yy, w, h);
    // Grabbed before Exec shows the overlay, so the overlay is not in the frozen picture.
    PicSrc = GrabScreenArea(area);
    Bitmap dark = PicSrc;
    DarkenBitmap(dark, kDarkenAmount);
    PicBk = ImageFromBitmap(dark);
    // The ratio lets drawImage at (0, 0) fill the logical overlay: a 2880-pixel-wide grab over w =
    // 1440 gives 2. The w > 0 test avoids dividing by zero.
    if (w > 0)
        PicBk.setDevicePixelRatio(qreal(PicBk.width()) / w);
    // Fully opaque, because the darkened frozen picture now stands in for the desktop.
    setWindowOpacity(1.0);
}

void TCropWizardFS::Exec() {
    QEventLoop loop;
    // closeEvent quits this loop, and Exec returns. The pointer is cleared afterwards so that a
    // later close quits nothing.
    fLoop = &loop;
    show();
    raise();
    activateWindow();
    loop.exec();
    fLoop = nullptr;
}

void TCropWizardFS::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        close();
}

void TCropWizardFS::mousePressEvent(QMouseEvent *event) {
    // The right button cancels at any stage and leaves mem empty.
    if (event->button() == Qt::RightButton) {
        releaseMouse();
        close();
        return;
    }
    // Only the first left press starts a drag; presses after Finished are ignored.
    if (mode != Waiting)
        return;
    const QPoint at = event->position().toPoint();
    t = {at.x(), at.y(), at.x(), at.y()};
    mode = Dragging;
}

void TCropWizardFS::mouseMoveEvent(QMouseEvent *event) {
    if (mode != Dragging)
        return;
    const QPoint at = event->position().toPoint();
    // Label2 is never shown, and paintEvent only reads its text. A press at (10,20) and the mouse
    // at (110,70) give "100 x 50".
    Label2->setText(QString("%1 x %2").arg(std::abs(at.x() - t.Left)).arg(std::abs(at.y() - t.Top)));
    t.Right = at.x();
    t.Bottom = at.y();
    update();
}

void TCropWizardFS::mouseReleaseEvent(QMouseEvent *event) {
    if (mode != Dragging)
        return;
    const QPoint at = event->position().toPoint();
    t.Right = at.x();
    t.Bottom = at.y();
    mode = Finished;
    // Normalised so that CopySelection can build its rectangle from plain differences.
    if (t.Left > t.Right)
        std::swap(t.Left, t.Right);
    if (t.Top > t.Bottom)
        std::swap(t.Top, t.Bottom);
    // Hidden first so that the veil is not read back. The live method also waits for the uncovered
    // windows to repaint.
    hide();
    if (AltMethod)
        CopySelection();
    else
        QTimer::singleShot(kScreenSettleMs, this, &TCropWizardFS::CopySelection);
}

// The release point's row and column lie outside the picture.
void TCropWizardFS::CopySelection() {
    const QRect selection(t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top);
    Bitmap picture;
    // A click without a drag gives an empty selection, no picture and an empty mem.
    if (!selection.isEmpty()) {
        // The alternate method passes the logical selection with the ratio of the frozen picture's
        // width to the overlay's width. The live method moves the selection into screen
        // coordinates by the overlay's origin.
        picture = AltMethod ? CropBitmap(PicSrc, ToPhysical(selection, qreal(PicSrc.Width()) / w))
                            : GrabScreenArea(selection.translated(xx, yy));
    }
    if (!picture.IsEmpty())
        mem = EncodeBmp(picture);
    close();
}

QRect TCropWizardFS::Spanned() const {
    // Also handles a drag that has not been normalised: a press at (50,50) and the mouse at
    // (20,80) give (20,50) with size 30 x 30.
    return QRect(QPoint(std::min(t.Left, t.Right), std::min(t.Top, t.Bottom)),
                 QSize(std::abs(t.Right - t.Left), std::abs(t.Bottom - t.Top)));
}

void TCropWizardFS::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (AltMethod)
        painter.drawImage(0, 0, PicBk);
    else
        painter.fillRect(rect(), Qt::black);
    if (mode != Dragging)
        return;
    if (AltMethod) {
        // XOR with white inverts the frozen picture under the selection. SourceOver is restored
        // afterwards so that the label text draws normally.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(Spanned(), Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.fillRect(Spanned(), Qt::white);
    }
    painter.setPen(Qt::red);
    // The size text starts 20 px left of and 10 px below the current point. The 1000x100 box only
    // bounds its layout.
    painter.drawText(QRect(t.Right - 20, t.Bottom + 10, 1000, 100), Qt::AlignLeft | Qt::AlignTop,
                     Label2->text());
}

void TCropWizardFS::closeEvent(QCloseEvent *event) {
    // Releases the pictures' memory before the loop in Exec is told to quit.
    PicSrc = {};
    PicBk = {};
    QWidget::closeEvent(event);
    if (fLoop)
        fLoop->quit();
}
