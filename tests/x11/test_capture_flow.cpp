// A capture from the command line to the stored file: `shotlyn --capture-area` reaches the running instance,
// the user drags a rectangle on the overlay, and the picture lands in the captures folder under the pattern.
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

bool Xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

template <typename F> bool WaitFor(F condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

TEST(CaptureFlow, AreaCaptureFromTheCommandLineIsStoredUnderThePattern) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
    QFile::setPermissions(root.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir(root.path()).mkpath("data/Shotlyn"));
    QFile settings(root.filePath("data/Shotlyn/settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Store only, no upload; no hint, no version check; the pattern without "$date" gets a counter.
    settings.write("<settings>\n<mainHintDisabled>1</mainHintDisabled>\n<mainUpload>0</mainUpload>\n"
                   "<mainCapture>1</mainCapture>\n<settingsCheckNewV>0</settingsCheckNewV>\n"
                   "<sNameBox>shot</sNameBox>\n</settings>\n");
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("SHOTLYN_API_URL", "http://127.0.0.1:9");
    env.insert("SHOTLYN_SITE_URL", "http://127.0.0.1:9");
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(SHOTLYN_BINARY, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(WaitFor([] { return Xdotool({"search", "--onlyvisible", "--name", "^Shotlyn v3"}); }));

    QProcess action;
    action.setProcessEnvironment(env);
    action.start(SHOTLYN_BINARY, {"--capture-area"});
    ASSERT_TRUE(action.waitForFinished(10000));
    EXPECT_EQ(action.exitCode(), 0) << action.readAllStandardError().toStdString();

    // The overlay covers the screen once the 250 ms delay has passed.
    ASSERT_TRUE(WaitFor([] { return Xdotool({"search", "--onlyvisible", "--name", "^Cropped Capture$"}); }));
    QThread::msleep(200);
    ASSERT_TRUE(Xdotool({"mousemove", "100", "120", "mousedown", "1"}));
    ASSERT_TRUE(Xdotool({"mousemove", "150", "150"}));
    ASSERT_TRUE(Xdotool({"mousemove", "180", "170", "mouseup", "1"}));

    const QString stored = root.filePath("data/Shotlyn/Captures/shot ~ 00001.png");
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(stored); })) << "nothing stored";
    QImage picture;
    EXPECT_TRUE(WaitFor([&] { return picture.load(stored); }));
    EXPECT_EQ(picture.size(), QSize(80, 50));

    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
