// The tray icon under a window manager with a tray (icewm): minimising hides the window into the tray, a
// double-click on the icon or `shotlyn --raise` brings it back.
#include "ProgramWorld.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

int visibleMainWindows() {
    return int(runTool("xdotool", {"search", "--onlyvisible", "--name", "^Shotlyn v3"})
                   .split('\n', Qt::SkipEmptyParts)
                   .size());
}

// The icon's window inside the tray: a small window named after the program, embedded by the tray.
QString trayIconWindow() {
    static const QRegularExpression line(
        R"re((0x[0-9a-f]+) "Shotlyn": \("shotlyn" "Shotlyn"\)\s+(\d+)x(\d+))re");
    auto matches = line.globalMatch(runTool("xwininfo", {"-root", "-tree"}));
    while (matches.hasNext()) {
        const auto m = matches.next();
        const int width = m.captured(2).toInt(), height = m.captured(3).toInt();
        if (width >= 16 && width <= 64 && height >= 16 && height <= 64)
            return m.captured(1);
    }
    return {};
}

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.writeSettings(
            "<sMinimizeTray>1</sMinimizeTray>\n<settingsCheckNewV>0</settingsCheckNewV>\n"));
        world.prepare(shotlyn);
        shotlyn.start(SHOTLYN_BINARY, {});
        ASSERT_TRUE(shotlyn.waitForStarted());
        ASSERT_TRUE(waitFor([] { return visibleMainWindows() == 1 && !trayIconWindow().isEmpty(); }));
    }
    void TearDown() override {
        ::kill(pid_t(shotlyn.processId()), SIGTERM);
        EXPECT_TRUE(shotlyn.waitForFinished(10000));
        EXPECT_EQ(shotlyn.exitCode(), 0);
    }

    void minimiseIntoTheTray() {
        const QString window =
            runTool("xdotool", {"search", "--onlyvisible", "--name", "^Shotlyn v3"}).trimmed();
        runTool("xdotool", {"windowminimize", window});
        ASSERT_TRUE(waitFor([] { return visibleMainWindows() == 0; }))
            << "the window did not go into the tray";
        EXPECT_FALSE(trayIconWindow().isEmpty());
    }

    ProgramWorld world;
    QProcess shotlyn;
};

TEST_F(Tray, DoubleClickOnTheIconBringsTheWindowBack) {
    minimiseIntoTheTray();
    runTool("xdotool", {"mousemove", "--window", trayIconWindow(), "12", "12", "click", "--repeat", "2",
                        "--delay", "100", "1"});
    EXPECT_TRUE(waitFor([] { return visibleMainWindows() == 1; }));
}

TEST_F(Tray, RaiseFromTheCommandLineBringsTheWindowBack) {
    minimiseIntoTheTray();
    QProcess raise;
    world.prepare(raise);
    raise.start(SHOTLYN_BINARY, {"--raise"});
    ASSERT_TRUE(raise.waitForFinished(10000));
    EXPECT_EQ(raise.exitCode(), 0);
    EXPECT_TRUE(waitFor([] { return visibleMainWindows() == 1; }));
}

} // namespace
