// The window list, the active window, window pictures and the picker against a real window manager (icewm).
#include "QtPrinters.h"
#include "capture/WindowCapture.h"
#include "capture/WindowPicker.h"
#include "capture/X11Windows.h"
#include "imaging/ImageCodecs.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr QRgb kClientColour = 0xffd02020;

// A plain window of one colour in a process of its own; prints its window id.
int runChildWindow(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[2]));
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(kClientColour));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(400, 300);
    window.move(QString(argv[3]).toInt(), QString(argv[4]).toInt());
    window.show();
    printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    fflush(stdout);
    return app.exec();
}

bool waitFor(const std::function<bool()> &condition, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

std::optional<WindowRecord> findRecord(WId window) {
    for (const WindowRecord &record : readClientWindows()) {
        if (record.handle == window)
            return record;
    }
    return std::nullopt;
}

void runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void xdotool(const QStringList &arguments) {
    runTool("xdotool", arguments);
}

class ChildWindow {
public:
    ChildWindow(const QString &title, QPoint at) {
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--child-window", title, QString::number(at.x()), QString::number(at.y())});
        if (m_process.waitForReadyRead(10000))
            m_id = m_process.readLine().trimmed().toULongLong();
        EXPECT_TRUE(waitFor([this] {
            const auto record = findRecord(m_id);
            return record && record->frame.width() > 400 && !record->title.isEmpty();
        })) << "window "
            << m_id << " did not get its frame";
        QThread::msleep(200); // the first paint
    }
    ~ChildWindow() {
        m_process.kill();
        m_process.waitForFinished();
    }
    WId id() const { return m_id; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    WId m_id = 0;
};

TEST(WindowList, ListsApplicationWindowsTopMostFirstAndSkipsDocksAndTaskbarlessWindows) {
    ChildWindow alpha("Alpha window", {100, 100});
    ChildWindow beta("Beta window ✓", {600, 150});
    ASSERT_NE(alpha.id(), 0u);
    ASSERT_NE(beta.id(), 0u);

    QWidget dock, hidden;
    dock.setWindowTitle("A dock");
    hidden.setWindowTitle("Not in the task bar");
    // Set before the windows are mapped, as a client does: the window manager owns the state afterwards.
    runTool("xprop", {"-id", QString::number(dock.winId()), "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"});
    runTool("xprop", {"-id", QString::number(hidden.winId()), "-f", "_NET_WM_STATE", "32a", "-set",
                      "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"});
    for (QWidget *w : {&dock, &hidden}) {
        w->resize(200, 100);
        w->show();
    }
    ASSERT_TRUE(waitFor([&] { return findRecord(hidden.winId()).has_value(); }));
    xdotool({"windowactivate", "--sync", QString::number(beta.id())});

    std::vector<PickableWindow> items = pickableWindows();
    std::vector<QString> titles;
    for (const PickableWindow &item : items) {
        titles.push_back(item.caption);
        if (item.handle == alpha.id()) {
            EXPECT_EQ(item.processId, alpha.pid());
            EXPECT_FALSE(item.minimised);
        }
    }
    auto at = [&](const QString &title) { return std::find(titles.begin(), titles.end(), title); };
    ASSERT_NE(at("Alpha window"), titles.end());
    ASSERT_NE(at("Beta window ✓"), titles.end());
    EXPECT_LT(at("Beta window ✓"), at("Alpha window")) << "the active window is on top";
    EXPECT_EQ(at("A dock"), titles.end());
    EXPECT_EQ(at("Not in the task bar"), titles.end());
    EXPECT_EQ(
        std::find_if(items.begin(), items.end(), [&](auto &i) { return i.handle == beta.id(); })->processId,
        beta.pid());
}

TEST(WindowList, ActiveWindowIsTheOneActivatedLast) {
    ChildWindow alpha("First", {100, 100});
    ChildWindow beta("Second", {600, 150});
    for (const ChildWindow *w : {&alpha, &beta, &alpha}) {
        xdotool({"windowactivate", "--sync", QString::number(w->id())});
        EXPECT_TRUE(waitFor([&] { return activeWindow() == w->id(); })) << activeWindow();
    }
}

std::vector<int> frameExtents(WId window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "-notype", "_NET_FRAME_EXTENTS"});
    xprop.waitForFinished(5000);
    // "_NET_FRAME_EXTENTS = 4, 4, 24, 4" (left, right, top, bottom)
    const QString text = QString::fromLatin1(xprop.readAllStandardOutput()).section('=', 1);
    std::vector<int> extents;
    for (const QString &part : text.split(',', Qt::SkipEmptyParts))
        extents.push_back(part.trimmed().toInt());
    return extents;
}

TEST(WindowCapture, PictureHoldsTheWindowWithItsFrame) {
    ChildWindow child("Framed", {300, 200});
    xdotool({"windowactivate", "--sync", QString::number(child.id())});
    QThread::msleep(300);
    const std::vector<int> extents = frameExtents(child.id());
    ASSERT_EQ(extents.size(), 4u);
    ASSERT_GT(extents[2], 0) << "icewm draws a title bar";

    const WindowCaptureResult result = captureWindow(child.id());
    ASSERT_TRUE(result.ok());
    const Bitmap picture = result.picture;
    EXPECT_EQ(picture.width(), 400 + extents[0] + extents[1]);
    EXPECT_EQ(picture.height(), 300 + extents[2] + extents[3]);
    auto pixel = [&](int x, int y) {
        const uint8_t *p = picture.row(y) + 3 * x;
        return qRgb(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(extents[0] + 200, extents[2] + 150), kClientColour);
    EXPECT_NE(pixel(picture.width() / 2, extents[2] / 2), kClientColour) << "the title bar";

    const WindowCaptureResult active = captureActiveWindow();
    ASSERT_TRUE(active.ok());
    EXPECT_EQ(active.picture, result.picture);

    // A window that draws its own decorations marks the margin it keeps for its shadow: left out.
    runTool("xprop", {"-id", QString::number(child.id()), "-f", "_GTK_FRAME_EXTENTS", "32c", "-set",
                      "_GTK_FRAME_EXTENTS", "10, 20, 30, 40"});
    const QRect frame = windowFrameRect(child.id());
    EXPECT_EQ(frame.width(), 400 + extents[0] + extents[1] - 30);
    EXPECT_EQ(frame.height(), 300 + extents[2] + extents[3] - 70);
}

TEST(WindowCapture, VanishedWindowGivesTheCaptureError) {
    WId gone;
    {
        ChildWindow child("Short-lived", {100, 100});
        gone = child.id();
    }
    QThread::msleep(200);
    const WindowCaptureResult result = captureWindow(gone);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, "Capture Error");
    EXPECT_TRUE(result.picture.isEmpty());
}

// Runs the picker and, while it is shown, the steps given at their times; it is closed after ten seconds.
struct Step {
    int atMs;
    std::function<void(WindowPicker &)> action;
};

std::optional<WId> runPicker(WindowPicker &picker, const std::vector<Step> &steps, bool *timedOut = nullptr) {
    picker.start();
    // Step times count from the moment the picker is on the screen and has focus.
    QTimer::singleShot(0, &picker, [&picker, steps] {
        waitFor([&] {
            return picker.windowHandle() && picker.windowHandle()->isExposed() && picker.isActiveWindow();
        });
        for (const Step &step : steps)
            QTimer::singleShot(step.atMs, &picker, [&picker, action = step.action] { action(picker); });
    });
    bool late = false;
    QTimer::singleShot(15000, &picker, [&] {
        late = true;
        picker.reject();
    });
    picker.exec();
    if (timedOut)
        *timedOut = late;
    else
        EXPECT_FALSE(late) << "the picker stayed open";
    return picker.chosen();
}

QRect cellOf(const WindowPicker &picker, WId window) {
    for (const auto &thumb : picker.thumbs()) {
        if (thumb.window == window)
            return QRect(picker.mapToGlobal(thumb.rect.topLeft()), thumb.rect.size());
    }
    return {};
}

void startXdotool(const QStringList &arguments) {
    QProcess::startDetached("xdotool", arguments);
}

TEST(WindowPicker, HoverLightsTheCellAndALeftClickChoosesItsWindow) {
    ChildWindow alpha("Alpha", {100, 100});
    ChildWindow beta("Beta", {700, 300});
    WindowPicker picker;
    QRect cell;
    std::vector<int> hovered, others;
    const auto chosen =
        runPicker(picker, {{200,
                            [&](WindowPicker &p) {
                                cell = cellOf(p, beta.id());
                                startXdotool({"mousemove", QString::number(cell.center().x()),
                                              QString::number(cell.center().y())});
                            }},
                           {600, [&](WindowPicker &p) {
                                waitFor([&] { return cellOf(p, beta.id()).contains(QCursor::pos()); });
                                waitFor([] { return false; }, 200); // the motion event
                                for (const auto &thumb : p.thumbs())
                                    (thumb.window == beta.id() ? hovered : others).push_back(thumb.opacity);
                                startXdotool({"click", "1"});
                            }}});
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(hovered, std::vector<int>{255});
    EXPECT_EQ(others, std::vector<int>(others.size(), 175));
    EXPECT_GE(others.size(), 2u) << "Alpha and the desktop";
    EXPECT_EQ(chosen, std::optional<WId>(beta.id()));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == beta.id(); }));
}

// icewm keeps ordinary windows off its task bar; the picker covers the whole screen over it, and every cell
// of its grid, the desktop's in the bottom row too, lies on what it covers.
TEST(WindowPicker, CoversTheWholeScreenOverTheTaskBarWithEveryCellOnIt) {
    std::vector<std::unique_ptr<ChildWindow>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(
            std::make_unique<ChildWindow>(QString("Grid %1").arg(i), QPoint(100 + 50 * i, 100)));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_LT(QGuiApplication::primaryScreen()->availableGeometry().height(), screen.height())
        << "no task bar to cover";
    WindowPicker picker;
    QRect covered;
    std::vector<QRect> cells;
    runPicker(picker, {{500, [&](WindowPicker &p) {
                            covered = QRect(p.mapToGlobal(QPoint()), p.size());
                            for (const auto &thumb : p.thumbs())
                                cells.push_back(thumb.rect);
                            startXdotool({"key", "Escape"});
                        }}});
    EXPECT_EQ(covered, screen);
    ASSERT_GE(cells.size(), 4u);
    for (const QRect &cell : cells) {
        EXPECT_LE(cell.bottom(), covered.height()) << cell.y();
        EXPECT_LE(cell.right(), covered.width()) << cell.x();
    }
}

TEST(WindowPicker, MinimisedWindowIsRestoredWhenChosen) {
    ChildWindow child("Minimised", {200, 200});
    xdotool({"windowminimize", "--sync", QString::number(child.id())});
    ASSERT_TRUE(waitFor([&] { return isMinimised(child.id()); }));
    WindowPicker picker;
    const auto chosen = runPicker(
        picker,
        {{500, [&](WindowPicker &p) {
              const QPoint c = cellOf(p, child.id()).center();
              startXdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
          }}});
    ASSERT_EQ(chosen, std::optional<WId>(child.id()));
    // The picker waits for the window to come back before it closes.
    EXPECT_FALSE(isMinimised(child.id()));
    EXPECT_TRUE(captureWindow(child.id()).ok());
}

TEST(WindowPicker, WindowOnAnotherWorkspaceShowsItsTitleAndComesIntoViewWhenChosen) {
    ChildWindow child("Elsewhere", {200, 200});
    xdotool({"set_desktop_for_window", QString::number(child.id()), "1"});
    ASSERT_TRUE(waitFor([&] { return isMinimised(child.id()); })) << "the window did not leave the workspace";
    WindowPicker picker;
    std::optional<WindowPicker::Thumb> shown;
    const auto chosen = runPicker(
        picker,
        {{500, [&](WindowPicker &p) {
              for (const auto &thumb : p.thumbs()) {
                  if (thumb.window == child.id())
                      shown = thumb;
              }
              const QPoint c = cellOf(p, child.id()).center();
              startXdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
          }}});
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->minimised);
    EXPECT_TRUE(shown->picture.isNull()) << "a window out of sight has no picture to show";
    EXPECT_EQ(shown->caption, "Elsewhere");
    ASSERT_EQ(chosen, std::optional<WId>(child.id()));
    EXPECT_FALSE(isMinimised(child.id())) << "the window was not brought into view";
    const WindowCaptureResult capture = captureWindow(child.id());
    ASSERT_TRUE(capture.ok());
    const Bitmap picture = capture.picture;
    const uint8_t *centre = picture.row(picture.height() / 2) + (picture.width() / 2) * 3;
    EXPECT_EQ(qRgb(centre[2], centre[1], centre[0]) & 0xFFFFFF, kClientColour & 0xFFFFFF);
    xdotool({"set_desktop", "0"});
}

TEST(WindowPicker, EscapeAndARightClickOnACellCancelButNotARightClickOutside) {
    ChildWindow child("Cancelled", {200, 200});
    {
        WindowPicker picker;
        EXPECT_EQ(runPicker(picker, {{500,
                                      [](WindowPicker &) {
                                          startXdotool({"key", "Escape"});
                                      }}}),
                  std::nullopt);
    }
    {
        WindowPicker picker;
        bool openAfterOutsideClick = false;
        const QRect background = QRect(0, 0, 5, 5); // left of the first cell
        const auto chosen = runPicker(
            picker,
            {{500,
              [&](WindowPicker &) {
                  startXdotool({"mousemove", QString::number(background.center().x()),
                                QString::number(background.center().y()), "click", "3"});
              }},
             {1500, [&](WindowPicker &p) {
                  openAfterOutsideClick = p.isVisible();
                  const QPoint c = cellOf(p, child.id()).center();
                  startXdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "3"});
              }}});
        EXPECT_TRUE(openAfterOutsideClick);
        EXPECT_EQ(chosen, std::nullopt);
    }
}

// A picture of a window partly covered by another: the screen without a compositor, the window's own
// contents with one.
TEST(WindowPicker, SnapshotsShowCoveredWindowsWholeOnlyWhenComposited) {
    ChildWindow covered("Covered", {100, 100});
    QWidget cover;
    cover.setWindowTitle("Cover");
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::blue);
    cover.setPalette(palette);
    cover.setAutoFillBackground(true);
    cover.setGeometry(200, 150, 300, 250);
    cover.show();
    ASSERT_TRUE(waitFor([&] { return findRecord(cover.winId()).has_value(); }));
    xdotool({"windowactivate", "--sync", QString::number(cover.winId())});
    waitFor([] { return false; }, 300); // the cover paints itself

    auto centreOfSnapshot = [&] {
        WindowPicker picker;
        picker.start();
        for (const auto &thumb : picker.thumbs()) {
            if (thumb.window == covered.id() && !thumb.picture.isNull())
                return thumb.picture.pixel(thumb.picture.width() / 2, thumb.picture.height() / 2);
        }
        return QRgb(0);
    };
    ASSERT_FALSE(compositionEnabled());
    EXPECT_EQ(centreOfSnapshot(), QColor(Qt::blue).rgb());

    QProcess compositor;
    compositor.start("xcompmgr", {});
    ASSERT_TRUE(waitFor([] { return compositionEnabled(); })) << "xcompmgr did not start";
    QThread::msleep(300);
    EXPECT_EQ(centreOfSnapshot(), kClientColour);
    compositor.kill();
    compositor.waitForFinished();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--child-window")
        return runChildWindow(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
