// The window list, the active window, window pictures and the picker against a real window manager (icewm).
#include "DwmTest.h"
#include "ImageCodecs.h"
#include "QtPrinters.h"
#include "WindowCapture.h"
#include "X11Windows.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr QRgb kClientColour = 0xffd02020;

// A plain window of one colour in a process of its own; prints its window id.
int RunChildWindow(int argc, char **argv) {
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

bool WaitFor(const std::function<bool()> &condition, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

std::optional<WindowRecord> FindRecord(WId window) {
    for (const WindowRecord &record : ReadClientWindows()) {
        if (record.handle == window)
            return record;
    }
    return std::nullopt;
}

void RunTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void Xdotool(const QStringList &arguments) {
    RunTool("xdotool", arguments);
}

class ChildWindow {
public:
    ChildWindow(const QString &title, QPoint at) {
        fProcess.start(QCoreApplication::applicationFilePath(),
                       {"--child-window", title, QString::number(at.x()), QString::number(at.y())});
        if (fProcess.waitForReadyRead(10000))
            fId = fProcess.readLine().trimmed().toULongLong();
        EXPECT_TRUE(WaitFor([this] {
            const auto record = FindRecord(fId);
            return record && record->frame.width() > 400 && !record->title.isEmpty();
        })) << "window "
            << fId << " did not get its frame";
        QThread::msleep(200); // the first paint
    }
    ~ChildWindow() {
        fProcess.kill();
        fProcess.waitForFinished();
    }
    WId Id() const { return fId; }
    qint64 Pid() const { return fProcess.processId(); }

private:
    QProcess fProcess;
    WId fId = 0;
};

TEST(WindowList, ListsApplicationWindowsTopMostFirstAndSkipsDocksAndTaskbarlessWindows) {
    ChildWindow alpha("Alpha window", {100, 100});
    ChildWindow beta("Beta window ✓", {600, 150});
    ASSERT_NE(alpha.Id(), 0u);
    ASSERT_NE(beta.Id(), 0u);

    QWidget dock, hidden;
    dock.setWindowTitle("A dock");
    hidden.setWindowTitle("Not in the task bar");
    // Set before the windows are mapped, as a client does: the window manager owns the state afterwards.
    RunTool("xprop", {"-id", QString::number(dock.winId()), "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set",
                      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK"});
    RunTool("xprop", {"-id", QString::number(hidden.winId()), "-f", "_NET_WM_STATE", "32a", "-set",
                      "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"});
    for (QWidget *w : {&dock, &hidden}) {
        w->resize(200, 100);
        w->show();
    }
    ASSERT_TRUE(WaitFor([&] { return FindRecord(hidden.winId()).has_value(); }));
    Xdotool({"windowactivate", "--sync", QString::number(beta.Id())});

    std::vector<TWindowItem> items = UpdateWindowList();
    std::vector<QString> titles;
    for (const TWindowItem &item : items) {
        titles.push_back(item.caption);
        if (item.handle == alpha.Id()) {
            EXPECT_EQ(item.processId, alpha.Pid());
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
        std::find_if(items.begin(), items.end(), [&](auto &i) { return i.handle == beta.Id(); })->processId,
        beta.Pid());
}

TEST(WindowList, ActiveWindowIsTheOneActivatedLast) {
    ChildWindow alpha("First", {100, 100});
    ChildWindow beta("Second", {600, 150});
    for (const ChildWindow *w : {&alpha, &beta, &alpha}) {
        Xdotool({"windowactivate", "--sync", QString::number(w->Id())});
        EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == w->Id(); })) << ActiveWindow();
    }
}

std::vector<int> FrameExtents(WId window) {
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
    Xdotool({"windowactivate", "--sync", QString::number(child.Id())});
    QThread::msleep(300);
    const std::vector<int> extents = FrameExtents(child.Id());
    ASSERT_EQ(extents.size(), 4u);
    ASSERT_GT(extents[2], 0) << "icewm draws a title bar";

    const WindowCaptureResult result = CaptureWindow(child.Id());
    ASSERT_TRUE(result.Ok());
    const Bitmap picture = DecodeBmp(result.bmp);
    EXPECT_EQ(picture.Width(), 400 + extents[0] + extents[1]);
    EXPECT_EQ(picture.Height(), 300 + extents[2] + extents[3]);
    auto pixel = [&](int x, int y) {
        const uint8_t *p = picture.Row(y) + 3 * x;
        return qRgb(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(extents[0] + 200, extents[2] + 150), kClientColour);
    EXPECT_NE(pixel(picture.Width() / 2, extents[2] / 2), kClientColour) << "the title bar";

    const WindowCaptureResult active = CaptureActiveWindow();
    ASSERT_TRUE(active.Ok());
    EXPECT_EQ(active.bmp, result.bmp);
}

TEST(WindowCapture, VanishedWindowGivesTheCaptureError) {
    WId gone;
    {
        ChildWindow child("Short-lived", {100, 100});
        gone = child.Id();
    }
    QThread::msleep(200);
    const WindowCaptureResult result = CaptureWindow(gone);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.error, "Capture Error");
    EXPECT_TRUE(result.bmp.isEmpty());
}

// Runs the picker and, while it is shown, the steps given at their times; it is closed after ten seconds.
struct Step {
    int atMs;
    std::function<void(TDwmWindows &)> action;
};

std::optional<WId> RunPicker(TDwmWindows &picker, const std::vector<Step> &steps, bool *timedOut = nullptr) {
    picker.Start();
    // Step times count from the moment the picker is on the screen and has focus.
    QTimer::singleShot(0, &picker, [&picker, steps] {
        WaitFor([&] {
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
    return picker.Chosen();
}

QRect CellOf(const TDwmWindows &picker, WId window) {
    for (const auto &thumb : picker.Thumbs()) {
        if (thumb.winhandle == window)
            return QRect(picker.mapToGlobal(thumb.rect.topLeft()), thumb.rect.size());
    }
    return {};
}

void StartXdotool(const QStringList &arguments) {
    QProcess::startDetached("xdotool", arguments);
}

TEST(WindowPicker, HoverLightsTheCellAndALeftClickChoosesItsWindow) {
    ChildWindow alpha("Alpha", {100, 100});
    ChildWindow beta("Beta", {700, 300});
    TDwmWindows picker;
    QRect cell;
    std::vector<int> hovered, others;
    const auto chosen = RunPicker(
        picker, {{200,
                  [&](TDwmWindows &p) {
                      cell = CellOf(p, beta.Id());
                      StartXdotool({"mousemove", QString::number(cell.center().x()),
                                    QString::number(cell.center().y())});
                  }},
                 {600, [&](TDwmWindows &p) {
                      WaitFor([&] { return CellOf(p, beta.Id()).contains(QCursor::pos()); });
                      WaitFor([] { return false; }, 200); // the motion event
                      for (const auto &thumb : p.Thumbs())
                          (thumb.winhandle == beta.Id() ? hovered : others).push_back(thumb.opacity);
                      StartXdotool({"click", "1"});
                  }}});
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(hovered, std::vector<int>{255});
    EXPECT_EQ(others, std::vector<int>(others.size(), 175));
    EXPECT_GE(others.size(), 2u) << "Alpha and the desktop";
    EXPECT_EQ(chosen, std::optional<WId>(beta.Id()));
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == beta.Id(); }));
}

TEST(WindowPicker, MinimisedWindowIsRestoredWhenChosen) {
    ChildWindow child("Minimised", {200, 200});
    Xdotool({"windowminimize", "--sync", QString::number(child.Id())});
    ASSERT_TRUE(WaitFor([&] { return IsMinimised(child.Id()); }));
    TDwmWindows picker;
    const auto chosen = RunPicker(
        picker,
        {{500, [&](TDwmWindows &p) {
              const QPoint c = CellOf(p, child.Id()).center();
              StartXdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
          }}});
    ASSERT_EQ(chosen, std::optional<WId>(child.Id()));
    // The picker waits for the window to come back before it closes.
    EXPECT_FALSE(IsMinimised(child.Id()));
    EXPECT_TRUE(CaptureWindow(child.Id()).Ok());
}

TEST(WindowPicker, EscapeAndARightClickOnACellCancelButNotARightClickOutside) {
    ChildWindow child("Cancelled", {200, 200});
    {
        TDwmWindows picker;
        EXPECT_EQ(RunPicker(picker, {{500,
                                      [](TDwmWindows &) {
                                          StartXdotool({"key", "Escape"});
                                      }}}),
                  std::nullopt);
    }
    {
        TDwmWindows picker;
        bool openAfterOutsideClick = false;
        const QRect background = QRect(0, 0, 5, 5); // left of the first cell
        const auto chosen = RunPicker(
            picker,
            {{500,
              [&](TDwmWindows &) {
                  StartXdotool({"mousemove", QString::number(background.center().x()),
                                QString::number(background.center().y()), "click", "3"});
              }},
             {1500, [&](TDwmWindows &p) {
                  openAfterOutsideClick = p.isVisible();
                  const QPoint c = CellOf(p, child.Id()).center();
                  StartXdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "3"});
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
    ASSERT_TRUE(WaitFor([&] { return FindRecord(cover.winId()).has_value(); }));
    Xdotool({"windowactivate", "--sync", QString::number(cover.winId())});
    WaitFor([] { return false; }, 300); // the cover paints itself

    auto centreOfSnapshot = [&] {
        TDwmWindows picker;
        picker.Start();
        for (const auto &thumb : picker.Thumbs()) {
            if (thumb.winhandle == covered.Id() && !thumb.picture.isNull())
                return thumb.picture.pixel(thumb.picture.width() / 2, thumb.picture.height() / 2);
        }
        return QRgb(0);
    };
    ASSERT_FALSE(CompositionEnabled());
    EXPECT_EQ(centreOfSnapshot(), QColor(Qt::blue).rgb());

    QProcess compositor;
    compositor.start("xcompmgr", {});
    ASSERT_TRUE(WaitFor([] { return CompositionEnabled(); })) << "xcompmgr did not start";
    QThread::msleep(300);
    EXPECT_EQ(centreOfSnapshot(), kClientColour);
    compositor.kill();
    compositor.waitForFinished();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--child-window")
        return RunChildWindow(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
