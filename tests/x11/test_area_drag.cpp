// Area captures dragged out with real pointer and key events (xdotool) over a window whose every physical
// pixel has a colour of its own, so a picture shifted or cut by a single pixel shows.
#include "capture/AreaSelector.h"
#include "capture/ScreenGrab.h"
#include "imaging/ImageCodecs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

QRgb patternAt(int x, int y) {
    return qRgb(x & 255, y & 255, ((x >> 8) << 5) | ((y >> 8) << 2) | 1);
}

void wait(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A frameless window showing the pattern pixel for pixel, or a plain colour.
class PatternWindow : public QWidget {
public:
    PatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}
    void cover(const QColor &colour) {
        m_cover = colour;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (m_cover.isValid()) {
            painter.fillRect(rect(), m_cover);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        QImage pattern((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, patternAt(x, y));
        pattern.setDevicePixelRatio(ratio);
        painter.drawImage(0, 0, pattern);
    }

private:
    QColor m_cover;
};

class AreaCapture : public testing::Test {
protected:
    void SetUp() override {
        m_window.setGeometry(60, 60, 320, 240);
        m_window.show();
        ASSERT_TRUE(waitFor([&] { return m_window.windowHandle()->isExposed(); }));
        wait(300);
        const qreal ratio = m_window.devicePixelRatioF();
        m_origin = m_window.mapToGlobal(QPoint(0, 0)) * ratio;
    }

    static bool waitFor(const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Runs the overlay while xdotool plays the given commands on it; onShown runs once the overlay is on
    // the screen, before the commands.
    Bitmap capture(bool altMethod, const QStringList &commands, const std::function<void()> &onShown = {}) {
        QProcess xdotool;
        QTimer poll;
        QPointer<QWidget> overlay;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->windowTitle() == "Cropped Capture" && widget->isVisible() &&
                    widget->windowHandle()->isExposed())
                    overlay = widget;
            if (!overlay)
                return;
            poll.stop();
            wait(200);
            if (onShown)
                onShown();
            xdotool.start("xdotool", QStringList{"sleep", "0.1"} + commands);
            // A lost event must fail the test, not hang it.
            QTimer::singleShot(15000, overlay, &QWidget::close);
        });
        poll.start(20);
        // As the main window does, let the desktop repaint after the previous overlay before it is read.
        wait(300);
        Bitmap picture;
        QEventLoop loop;
        AreaSelector selector(m_layout, false);
        QObject::connect(&selector, &AreaSelector::finished, [&](const Bitmap &chosen) {
            picture = chosen;
            loop.quit();
        });
        selector.start(altMethod);
        loop.exec();
        xdotool.waitForFinished(5000);
        return picture;
    }

    // The colour on the screen at a physical offset from the window's corner (an even one).
    QRgb shownAt(QPoint offset) const {
        const QPoint logical = m_window.mapToGlobal(offset / m_window.devicePixelRatioF());
        return imageFromBitmap(grabScreenArea(QRect(logical, QSize(1, 1)))).pixel(0, 0) & 0xFFFFFF;
    }

    // Physical screen point at an offset from the window's corner.
    QStringList at(int dx, int dy) const {
        return {QString::number(m_origin.x() + dx), QString::number(m_origin.y() + dy)};
    }
    QStringList drag(QPoint from, QPoint to) const {
        const QPoint middle = (from + to) / 2;
        return QStringList{"mousemove"} + at(from.x(), from.y()) +
               QStringList{"sleep", "0.1", "mousedown", "1"} + QStringList{"sleep", "0.1", "mousemove"} +
               at(middle.x(), middle.y()) + QStringList{"sleep", "0.1", "mousemove"} + at(to.x(), to.y()) +
               QStringList{"sleep", "0.1", "mouseup", "1"};
    }

    // The pattern inside the rectangle spanned by two offsets, the second one's row and column left out.
    static Bitmap expected(QPoint a, QPoint b) {
        const QRect area(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                         QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
        QImage image(area.size(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                image.setPixel(x, y, patternAt(area.x() + x, area.y() + y));
        return bitmapFromImage(image);
    }

    static void expectSamePicture(const Bitmap &actual, const Bitmap &expected) {
        ASSERT_EQ(actual.width(), expected.width());
        ASSERT_EQ(actual.height(), expected.height());
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x) {
                const uint8_t *a = actual.row(y) + x * 3, *e = expected.row(y) + x * 3;
                ASSERT_TRUE(a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
                    << "pixel " << x << "," << y << ": got " << int(a[2]) << "/" << int(a[1]) << "/"
                    << int(a[0]) << ", expected " << int(e[2]) << "/" << int(e[1]) << "/" << int(e[0]);
            }
    }

    PatternWindow m_window;
    QtScreenLayout m_layout;
    QPoint m_origin;
};

// Offsets are even, so they stay whole logical pixels on a screen scaled by two.
TEST_F(AreaCapture, DragYieldsExactlyTheRectangleInEveryDirection) {
    const struct {
        const char *name;
        QPoint from, to;
    } drags[] = {
        {"down and right", {40, 30}, {250, 170}},
        {"up and left", {250, 170}, {40, 30}},
        {"down and left", {250, 30}, {40, 170}},
        {"two by two", {100, 100}, {102, 102}},
    };
    for (bool alt : {false, true})
        for (const auto &c : drags) {
            SCOPED_TRACE(std::string(c.name) + (alt ? ", alternate method" : ", normal method"));
            const Bitmap picture = capture(alt, drag(c.from, c.to));
            ASSERT_FALSE(picture.isEmpty());
            expectSamePicture(picture, expected(c.from, c.to));
        }
}

QRgb darkened(QRgb c) {
    const auto dark = [](int v) { return v - v * 150 / 255; };
    return qRgb(dark(qRed(c)), dark(qGreen(c)), dark(qBlue(c)));
}

TEST_F(AreaCapture, DraggedRectangleAndItsSizeShowWhileDragging) {
    const QPoint from(40, 30), to(200, 150), inside(100, 100), outside(20, 20);
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "alternate method" : "normal method");
        QRgb in = 0, out = 0;
        bool red = false;
        const Bitmap picture = capture(alt, {"mouseup", "1"}, [&] {
            QProcess::execute("xdotool", QStringList{"mousemove"} + at(from.x(), from.y()) +
                                             QStringList{"mousedown", "1", "sleep", "0.1", "mousemove"} +
                                             at(to.x(), to.y()));
            wait(300);
            in = shownAt(inside);
            out = shownAt(outside);
            // The size text starts 20 pixels left of and 10 below the pointer.
            const QPoint pointer = m_window.mapToGlobal(to / m_window.devicePixelRatioF());
            const QImage text =
                imageFromBitmap(grabScreenArea(QRect(pointer + QPoint(-20, 10), QSize(60, 20))));
            for (int y = 0; y < text.height() && !red; ++y)
                for (int x = 0; x < text.width() && !red; ++x)
                    red = text.pixel(x, y) == qRgb(255, 0, 0);
        });
        EXPECT_FALSE(picture.isEmpty());
        // Without a compositor the veil's opacity does not show: the normal overlay is black and white.
        EXPECT_EQ(in, alt ? ~darkened(patternAt(inside.x(), inside.y())) & 0xFFFFFF : 0xFFFFFF);
        EXPECT_EQ(out, alt ? darkened(patternAt(outside.x(), outside.y())) & 0xFFFFFF : 0);
        EXPECT_TRUE(red);
    }
}

TEST_F(AreaCapture, CancelAndEmptySelectionsGiveNothing) {
    const QStringList press =
        QStringList{"mousemove"} + at(40, 40) + QStringList{"sleep", "0.1", "mousedown", "1"};
    const struct {
        const char *name;
        QStringList commands;
    } cases[] = {
        {"Escape before the press", {"key", "Escape"}},
        {"Escape while dragging", press + QStringList{"sleep", "0.1", "mousemove"} + at(120, 120) +
                                      QStringList{"sleep", "0.1", "key", "Escape", "mouseup", "1"}},
        {"right click", QStringList{"mousemove"} + at(40, 40) + QStringList{"click", "3"}},
        {"right click while dragging", press + QStringList{"sleep", "0.1", "mousemove"} + at(120, 120) +
                                           QStringList{"sleep", "0.1", "click", "3", "mouseup", "1"}},
        {"click without dragging", QStringList{"mousemove"} + at(40, 40) + QStringList{"click", "1"}},
        {"no height", drag({40, 40}, {200, 40})},
        {"no width", drag({40, 40}, {40, 200})},
    };
    for (bool alt : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (alt ? ", alternate method" : ", normal method"));
            EXPECT_TRUE(capture(alt, c.commands).isEmpty());
        }
}

TEST_F(AreaCapture, AlternateMethodCutsFromTheDesktopAsItWasWhenTheOverlayOpened) {
    const QPoint from(20, 20), to(300, 220);
    bool darkened = false;
    const Bitmap picture = capture(true, drag(from, to), [&] {
        // What the overlay shows: the frozen desktop, darkened.
        const Bitmap shown = grabScreenArea(QRect(m_window.mapToGlobal(QPoint(0, 0)), QSize(2, 2)));
        Bitmap dark = expected({0, 0}, {shown.width(), shown.height()});
        darkenBitmap(dark, 150);
        darkened = shown == dark;
        m_window.cover(Qt::magenta);
    });
    EXPECT_TRUE(darkened);
    ASSERT_FALSE(picture.isEmpty());
    expectSamePicture(picture, expected(from, to));
}

TEST_F(AreaCapture, NormalMethodReadsTheLiveDesktop) {
    const Bitmap picture = capture(false, drag({20, 20}, {60, 40}), [&] { m_window.cover(Qt::magenta); });
    ASSERT_FALSE(picture.isEmpty());
    QImage magenta(40, 20, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    expectSamePicture(picture, bitmapFromImage(magenta));
}

} // namespace
