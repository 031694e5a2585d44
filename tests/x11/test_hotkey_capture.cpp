// The program's hot-keys as a user meets them under a window manager: with the default settings Alt+F11
// captures the active window of another program, also while NumLock is on.
#include "ProgramWorld.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

QString activeWindowName() {
    return runTool("xdotool", {"getactivewindow", "getwindowname"}).trimmed();
}

TEST(HotKeyCapture, AltF11CapturesTheActiveWindowOfAnotherProgram) {
    ProgramWorld world;
    // Store only, no upload; no hint, no version check; the default hot-keys.
    ASSERT_TRUE(world.writeSettings("<mainHintDisabled>1</mainHintDisabled>\n<mainUpload>0</mainUpload>\n"
                                    "<mainCapture>1</mainCapture>\n<settingsCheckNewV>0</settingsCheckNewV>\n"
                                    "<sNameBox>hot</sNameBox>\n"));
    QProcess shotlyn;
    world.prepare(shotlyn);
    shotlyn.start(SHOTLYN_BINARY, {});
    ASSERT_TRUE(shotlyn.waitForStarted());
    // The window brings itself to the front once, half a second after it has shown; let that pass.
    ASSERT_TRUE(waitFor([] { return activeWindowName().startsWith("Shotlyn v3"); }));
    QThread::msleep(1500);

    QProcess other;
    other.start("xmessage", {"-name", "OtherProgram", "-title", "Other program", "-geometry",
                             "300x120+600+400", "a window of another program"});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitFor([] { return xdotool({"search", "--onlyvisible", "--name", "^Other program$"}); }));
    ASSERT_TRUE(xdotool({"search", "--name", "^Other program$", "windowactivate", "--sync"}));
    ASSERT_TRUE(waitFor([] { return activeWindowName() == "Other program"; }));

    const auto capture = [&](const QString &name) {
        EXPECT_TRUE(xdotool({"key", "alt+F11"}));
        const QString stored = world.path("data/Shotlyn/Captures/" + name);
        EXPECT_TRUE(waitFor([&] { return QFile::exists(stored); }))
            << "nothing stored as " << name.toStdString();
        QImage picture;
        EXPECT_TRUE(waitFor([&] { return picture.load(stored); }));
        // The other program's window with its frame, not Shotlyn's.
        EXPECT_GE(picture.width(), 300);
        EXPECT_LT(picture.width(), 400);
        EXPECT_EQ(activeWindowName(), "Other program");
    };
    capture("hot ~ 00001.png");

    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));
    capture("hot ~ 00002.png");
    ASSERT_TRUE(xdotool({"key", "Num_Lock"}));

    other.kill();
    other.waitForFinished();
    ::kill(pid_t(shotlyn.processId()), SIGTERM);
    EXPECT_TRUE(shotlyn.waitForFinished(10000));
    EXPECT_EQ(shotlyn.exitCode(), 0);
}

} // namespace
