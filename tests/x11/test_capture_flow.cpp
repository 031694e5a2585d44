// A capture from the command line to the stored file: `shotlyn --capture-area` reaches the running instance,
// the user drags a rectangle on the overlay, and the picture lands in the captures folder under the pattern.
#include "ProgramWorld.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

TEST(CaptureFlow, AreaCaptureFromTheCommandLineIsStoredUnderThePattern) {
    ProgramWorld world;
    // Store only, no upload; no hint, no version check; the pattern without "$date" gets a counter.
    ASSERT_TRUE(world.writeSettings("<mainHintDisabled>1</mainHintDisabled>\n<mainUpload>0</mainUpload>\n"
                                    "<mainCapture>1</mainCapture>\n<settingsCheckNewV>0</settingsCheckNewV>\n"
                                    "<sNameBox>shot</sNameBox>\n"));
    QProcess first;
    world.prepare(first);
    first.start(SHOTLYN_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([] { return xdotool({"search", "--onlyvisible", "--name", "^Shotlyn v3"}); }));

    QProcess action;
    world.prepare(action);
    action.start(SHOTLYN_BINARY, {"--capture-area"});
    ASSERT_TRUE(action.waitForFinished(10000));
    EXPECT_EQ(action.exitCode(), 0) << action.readAllStandardError().toStdString();

    // The overlay covers the screen once the 250 ms delay has passed.
    ASSERT_TRUE(waitFor([] { return xdotool({"search", "--onlyvisible", "--name", "^Cropped Capture$"}); }));
    QThread::msleep(200);
    ASSERT_TRUE(xdotool({"mousemove", "100", "120", "mousedown", "1"}));
    ASSERT_TRUE(xdotool({"mousemove", "150", "150"}));
    ASSERT_TRUE(xdotool({"mousemove", "180", "170", "mouseup", "1"}));

    const QString stored = world.path("data/Shotlyn/Captures/shot ~ 00001.png");
    EXPECT_TRUE(waitFor([&] { return QFile::exists(stored); })) << "nothing stored";
    QImage picture;
    EXPECT_TRUE(waitFor([&] { return picture.load(stored); }));
    EXPECT_EQ(picture.size(), QSize(80, 50));

    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
