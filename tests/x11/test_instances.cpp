// Real Shotlyn processes on Xvfb: the three instance roles, the forwarding between two processes, window
// placement and the orderly exit on SIGTERM.
#include "ImageHost.h"
#include "ProgramWorld.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("Shotlyn v3.1 - 127.0.0.1");

// The program's main windows; its message boxes carry the same title but are dialogs.
QStringList mainWindows() {
    QStringList windows;
    const QString found =
        runTool("xdotool", {"search", "--onlyvisible", "--name", "^Shotlyn v3\\.1 - 127\\.0\\.0\\.1$"});
    for (const QString &window : found.split('\n', Qt::SkipEmptyParts)) {
        if (!runTool("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"}).contains("DIALOG"))
            windows.append(window);
    }
    return windows;
}

// The program's message boxes: dialogs of its title.
QStringList messageBoxes() {
    QStringList boxes;
    const QString found =
        runTool("xdotool", {"search", "--onlyvisible", "--name", "^Shotlyn v3\\.1 - 127\\.0\\.0\\.1$"});
    for (const QString &window : found.split('\n', Qt::SkipEmptyParts)) {
        if (runTool("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"}).contains("DIALOG"))
            boxes.append(window);
    }
    return boxes;
}

// Answers a message box with a key, as a user at the keyboard would.
void pressKeyIn(const QString &window, const QString &key) {
    runTool("xdotool", {"windowfocus", "--sync", window});
    runTool("xdotool", {"key", key});
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry windowGeometry(const QString &window) {
    const QString out = runTool("xdotool", {"getwindowgeometry", "--shell", window});
    auto value = [&](const char *name) {
        const auto m = QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(name)).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One user's world: runtime folder, data folder and a working folder, with the program's logs switched on.
class Instances : public ::testing::Test {
protected:
    void SetUp() override { world.env.insert("QT_LOGGING_RULES", "shotlyn.*=true"); }

    void TearDown() override {
        for (auto &p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess *start(const QStringList &args, const QString &program = SHOTLYN_BINARY) {
        auto p = std::make_unique<QProcess>();
        world.prepare(*p);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // Starts an instance and waits until its window shows.
    QProcess *startWithWindow(const QStringList &args = {}, const QString &program = SHOTLYN_BINARY) {
        const qsizetype before = mainWindows().size();
        QProcess *p = start(args, program);
        EXPECT_TRUE(waitFor([&] { return mainWindows().size() > before; })) << "no window appeared";
        return p;
    }

    // Runs a start of the program to its end within the time.
    QProcess *run(const QStringList &args, int ms = 10000) {
        QProcess *p = start(args);
        EXPECT_TRUE(p->waitForFinished(ms)) << args.join(' ').toStdString();
        return p;
    }

    // Ends an instance the way a session end does, and returns everything it logged.
    static QString terminate(QProcess *p) {
        ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        return QString::fromUtf8(p->readAllStandardError());
    }

    QString settingsPath() const { return world.settingsPath(); }

    ProgramWorld world;
    QTemporaryDir &root = world.root;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(Instances, FirstInstanceOpensItsWindowAndSavesOnSigterm) {
    ASSERT_TRUE(QDir().mkpath(root.filePath("data/Shotlyn")));
    writeFile(settingsPath(),
              "<settings>\r\n    <mainFormX>120</mainFormX>\r\n    <mainFormY>80</mainFormY>\r\n"
              "    <mainUpload>0</mainUpload>\r\n    <mainCapture>1</mainCapture>\r\n</settings>\r\n");
    QProcess *first = startWithWindow();
    const QStringList windows = mainWindows();
    ASSERT_EQ(windows.size(), 1);
    const Geometry g = windowGeometry(windows.front());
    EXPECT_EQ(g.width, 429);
    EXPECT_EQ(g.x, 120);
    EXPECT_EQ(g.y, 80);

    terminate(first);
    const QByteArray saved = readFile(settingsPath());
    EXPECT_EQ(saved.count("\r\n"), 48);
    EXPECT_TRUE(saved.contains("    <mainFormX>120</mainFormX>\r\n"));
    EXPECT_TRUE(saved.contains("    <mainUpload>0</mainUpload>\r\n"));
    EXPECT_TRUE(saved.contains("    <mainCapture>1</mainCapture>\r\n"));
    EXPECT_TRUE(QFile::exists(root.filePath("data/Shotlyn/Backgrounds/Default Imgur.png")));
    EXPECT_TRUE(QDir(root.filePath("data/Shotlyn/Captures")).exists());
}

TEST_F(Instances, StoredPositionOffTheDesktopIsMovedBack) {
    const struct {
        int x, y, placedX, placedY;
    } cases[] = {{5000, 40, 0, 40}, {-3000, -3000, 0, 0}, {100, 5000, 100, 0}};
    ASSERT_TRUE(QDir().mkpath(root.filePath("data/Shotlyn")));
    for (const auto &c : cases) {
        writeFile(settingsPath(),
                  QStringLiteral("<settings>\n<mainFormX>%1</mainFormX>\n<mainFormY>%2</mainFormY>\n"
                                 "</settings>\n")
                      .arg(c.x)
                      .arg(c.y)
                      .toUtf8());
        QProcess *p = startWithWindow();
        const Geometry g = windowGeometry(mainWindows().value(0));
        EXPECT_EQ(g.x, c.placedX) << c.x << "," << c.y;
        EXPECT_EQ(g.y, c.placedY) << c.x << "," << c.y;
        terminate(p);
    }
}

TEST_F(Instances, SecondStartForwardsItsFilesAndEndsWithoutAWindow) {
    QProcess *first = startWithWindow();
    writeFile(root.filePath("work/shot one.png"), "x");
    writeFile(root.filePath("elsewhere.png"), "x");
    const QString relative = "shot one.png";
    const QString absolute = root.filePath("elsewhere.png");

    QProcess *second = start({relative, absolute});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(mainWindows().size(), 1);

    const QString expectedText =
        QStringLiteral("\"%1\"\r\n\"%2\"\r\n").arg(root.filePath("work/shot one.png"), absolute);
    QByteArray expected(reinterpret_cast<const char *>(expectedText.utf16()), expectedText.size() * 2);
    expected.append(2, '\0');
    const QString log = terminate(first);
    EXPECT_TRUE(log.contains("received 22507 " + QString::fromLatin1(expected.toHex()))) << log.toStdString();
    const qsizetype a = log.indexOf("queue: " + root.filePath("work/shot one.png"));
    const qsizetype b = log.indexOf("queue: " + absolute);
    EXPECT_GE(a, 0);
    EXPECT_GT(b, a);
}

// The forwarded text is split at double quotes: a name holding one could make the first instance take another
// file, so the second start refuses it and hands over nothing.
TEST_F(Instances, SecondStartRefusesANameTheForwardCannotCarry) {
    QProcess *first = startWithWindow();
    QDir().mkpath(root.filePath("work/x\""));
    writeFile(root.filePath("work/x\"/other.png"), "x");
    writeFile(root.filePath("other.png"), "x");
    QProcess *second = start({root.filePath("work/x\"/other.png")});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains("x\"/other.png"));
    const QString log = terminate(first);
    EXPECT_FALSE(log.contains("received 22507")) << log.toStdString();
    EXPECT_FALSE(log.contains("queue: ")) << log.toStdString();
}

TEST_F(Instances, SecondStartWithoutFilesRunsAsAnExtraInstance) {
    QProcess *first = startWithWindow();
    QProcess *extra = startWithWindow();
    EXPECT_EQ(mainWindows().size(), 2);
    const QString extraLog = terminate(extra);
    EXPECT_TRUE(extraLog.contains("Logging disabled while extra instance is running"))
        << extraLog.toStdString();
    EXPECT_FALSE(terminate(first).contains("Logging disabled"));
}

// The settings window of the program's title, shown on the screen.
QStringList settingsWindows() {
    return runTool("xdotool", {"search", "--onlyvisible", "--name", "^Settings$"})
        .split('\n', Qt::SkipEmptyParts);
}

TEST_F(Instances, SettingsSwitchOpensTheSettingsWindowOfTheRunningInstanceOrOfANewOne) {
    QProcess *first = startWithWindow();
    QThread::msleep(700); // past the window's start-up timer
    EXPECT_TRUE(settingsWindows().isEmpty());
    QProcess *sender = start({"--settings"});
    ASSERT_TRUE(sender->waitForFinished(10000));
    EXPECT_EQ(sender->exitCode(), 0) << sender->readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([] { return settingsWindows().size() == 1; })) << "no settings window";
    EXPECT_EQ(runTool("xdotool", {"getwindowpid", settingsWindows().front()}).trimmed().toLongLong(),
              first->processId());
    terminate(first);
    EXPECT_EQ(readFile(settingsPath()).count("\r\n"), 48);
    ASSERT_TRUE(waitFor([] { return settingsWindows().isEmpty(); }));

    // No instance runs: the switch starts one, which shows the settings window once its own window shows.
    QProcess *started = startWithWindow({"--settings"});
    EXPECT_TRUE(waitFor([] { return settingsWindows().size() == 1; })) << "no settings window";
    terminate(started);
}

// Task bars show the icon a window carries, and pair the window with the menu entry by its class.
TEST_F(Instances, WindowsCarryTheIconAndTheClassTheDesktopEntryNames) {
    QFile entry(QStringLiteral(SHOTLYN_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QRegularExpression startupClass(QStringLiteral("^StartupWMClass=(.+)$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch named = startupClass.match(QString::fromUtf8(entry.readAll()));
    ASSERT_TRUE(named.hasMatch()) << "the desktop entry names no class";

    QProcess *p = startWithWindow({"--settings"});
    ASSERT_TRUE(waitFor([] { return settingsWindows().size() == 1; })) << "no settings window";
    for (const QString &window : mainWindows() + settingsWindows()) {
        const QString wmClass = runTool("xprop", {"-id", window, "WM_CLASS"});
        EXPECT_TRUE(wmClass.contains(QStringLiteral("\"shotlyn\", \"%1\"").arg(named.captured(1))))
            << wmClass.toStdString();
        const QString icon = runTool("xprop", {"-id", window, "-len", "8", "_NET_WM_ICON"});
        EXPECT_TRUE(icon.startsWith("_NET_WM_ICON(CARDINAL) =")) << icon.toStdString();
    }
    terminate(p);
}

TEST_F(Instances, PortableKeepsTheDataBesideTheProgram) {
    const QString folder = root.filePath("portable");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/shotlyn";
    ASSERT_TRUE(QFile::copy(SHOTLYN_BINARY, program));

    QProcess *first = startWithWindow({"/PORTABLE"}, program); // the switch in any letter case
    QProcess *extra = startWithWindow({"/portable"}, program); // only the switch: an extra instance
    EXPECT_EQ(mainWindows().size(), 2);
    terminate(extra);
    terminate(first);
    EXPECT_EQ(readFile(folder + "/settings.xml").count("\r\n"), 48);
    EXPECT_TRUE(QDir(folder + "/Captures").exists());
    EXPECT_TRUE(QFile::exists(folder + "/Backgrounds/Rodud Avaz EZU.jpg"));
    EXPECT_FALSE(QFile::exists(settingsPath())); // nothing in the per-user data folder
}

TEST_F(Instances, CrashedInstanceDoesNotBlockTheNextStart) {
    QProcess *crashed = startWithWindow();
    crashed->kill();
    crashed->waitForFinished(5000);
    ASSERT_TRUE(waitFor([] { return mainWindows().isEmpty(); }));

    QProcess *next = startWithWindow();
    writeFile(root.filePath("work/a.png"), "x");
    QProcess *forwarder = start({"a.png"});
    ASSERT_TRUE(forwarder->waitForFinished(10000));
    const QString log = terminate(next);
    EXPECT_FALSE(log.contains("Logging disabled")); // a first instance, not an extra one
    EXPECT_TRUE(log.contains("queue: " + root.filePath("work/a.png"))) << log.toStdString();
}

// A first use: the area hint is still on. The action is answered at once, the hint waits longer than the
// socket keeps a connection, and the capture follows once the user has answered it. The hint is kept as
// shown at once, not only at exit.
TEST_F(Instances, AnActionThatShowsTheFirstUseHintIsAnsweredAtOnceAndRunsAfterIt) {
    QProcess *first = startWithWindow();
    QThread::msleep(700); // past the window's start-up timer
    QProcess *sender = run({"--capture-area"});
    EXPECT_EQ(sender->exitCode(), 0) << sender->readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor([] { return messageBoxes().size() == 1; })) << "no hint";

    QThread::msleep(6000); // longer than the socket waits for an unfinished message
    pressKeyIn(messageBoxes().value(0), "Return");
    EXPECT_TRUE(waitFor([] {
        return runTool("xdotool", {"search", "--onlyvisible", "--name", "^Cropped Capture$"}).size() > 0;
    })) << "no area selection after the hint";
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
    EXPECT_TRUE(readFile(settingsPath()).contains("<mainHintDisabled>1</mainHintDisabled>"));
    runTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitFor([] { return mainWindows().size() == 1; }));
    terminate(first);
}

// The area overlays on the screen, by window id (each capture shows an overlay of its own).
QStringList overlays() {
    return runTool("xdotool", {"search", "--onlyvisible", "--name", "^Cropped Capture$"})
        .split('\n', Qt::SkipEmptyParts);
}

// A command that comes while the first-use hint waits for the user does not run inside the hint's loop: it
// waits for the answer, and then meets the hint's own capture under way, so one overlay shows (as for two
// quick requests). Later commands run as usual.
TEST_F(Instances, ACommandForwardedWhileAMessageBoxWaitsRunsAfterTheBox) {
    QProcess *first = startWithWindow();
    QThread::msleep(700); // past the window's start-up timer
    EXPECT_EQ(run({"--capture-area"})->exitCode(), 0);
    ASSERT_TRUE(waitFor([] { return messageBoxes().size() == 1; })) << "no hint";
    QProcess *forwarded = run({"--capture-area"});
    EXPECT_EQ(forwarded->exitCode(), 0) << forwarded->readAllStandardError().toStdString();
    QThread::msleep(500);
    EXPECT_EQ(messageBoxes().size(), 1);
    EXPECT_TRUE(overlays().isEmpty()) << "a capture ran while the box waited";

    pressKeyIn(messageBoxes().value(0), "Return");
    ASSERT_TRUE(waitFor([] { return overlays().size() == 1; })) << "no area selection after the hint";
    QThread::msleep(300);
    runTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitFor([] { return overlays().isEmpty() && mainWindows().size() == 1; }));
    QThread::msleep(800); // a second overlay would have shown by now
    EXPECT_TRUE(overlays().isEmpty());
    EXPECT_TRUE(messageBoxes().isEmpty()) << "the hint came twice";

    EXPECT_EQ(run({"--capture-area"})->exitCode(), 0);
    ASSERT_TRUE(waitFor([] { return overlays().size() == 1; })) << "the next command did not run";
    QThread::msleep(300);
    runTool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitFor([] { return overlays().isEmpty() && mainWindows().size() == 1; }));
    ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
    terminate(first);
}

// A later start whose files were not taken says why and does not end with success.
TEST_F(Instances, AForwardThatIsNotTakenSaysWhyAndFails) {
    QProcess *first = startWithWindow();
    writeFile(root.filePath("work/a.png"), "x");

    world.env.insert("SHOTLYN_SITE_URL", "http://127.0.0.2:9"); // another title
    QProcess *otherTitle = run({"a.png"});
    world.env.insert("SHOTLYN_SITE_URL", "http://127.0.0.1:9");
    EXPECT_EQ(otherTitle->exitCode(), 1);
    EXPECT_TRUE(otherTitle->readAllStandardError().contains("another version"));

    // The running instance holds a few unfinished connections at most and closes any further one at once.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(world.path("runtime/Shotlyn.socket"));
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    QThread::msleep(1000); // taken by the instance's loop; each is dropped after five seconds
    QProcess *crowded = run({"a.png"});
    EXPECT_EQ(crowded->exitCode(), 1);
    const QByteArray said = crowded->readAllStandardError();
    EXPECT_FALSE(said.contains("another version")) << said.toStdString();
    EXPECT_TRUE(said.contains("closed the connection")) << said.toStdString();
    idle.clear();
    EXPECT_FALSE(terminate(first).contains("queue: "));
}

// A mistyped switch ends the start before anything runs; after "--" a name that begins with "-" is a file.
TEST_F(Instances, AnUnknownOptionEndsTheStartAndDoubleDashPassesNamesThatLookLikeOptions) {
    QProcess *mistyped = run({"--captur-area"});
    EXPECT_EQ(mistyped->exitCode(), 2);
    const QString said = QString::fromLocal8Bit(mistyped->readAllStandardError());
    EXPECT_TRUE(said.contains("'--captur-area'")) << said.toStdString();
    EXPECT_TRUE(said.contains("shotlyn --help")) << said.toStdString();
    EXPECT_TRUE(mainWindows().isEmpty());

    QProcess *first = startWithWindow();
    writeFile(root.filePath("work/-x.png"), "x");
    EXPECT_EQ(run({"--", "-x.png"})->exitCode(), 0);
    const QString log = terminate(first);
    EXPECT_TRUE(log.contains("queue: " + root.filePath("work/-x.png"))) << log.toStdString();
}

TEST_F(Instances, WithoutADisplayTheStartSaysSoAndFails) {
    for (const QString &display : {QString(), QStringLiteral(":97")}) {
        if (display.isEmpty())
            world.env.remove("DISPLAY");
        else
            world.env.insert("DISPLAY", display);
        QProcess *p = run({});
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << display.toStdString();
        EXPECT_EQ(p->exitCode(), 1) << display.toStdString();
        EXPECT_TRUE(p->readAllStandardError().contains("no display")) << display.toStdString();
    }
}

// Nobody answers a message box when the session ends: SIGTERM closes it and the program ends as usual, with
// its settings saved, whether the box came at start-up or from an action.
TEST_F(Instances, SigtermWhileAMessageBoxWaitsEndsTheProgramAndSaves) {
    for (const bool atStartUp : {true, false}) {
        writeFile(settingsPath(), atStartUp ? QByteArray("not settings\n")
                                            : QByteArray("<settings>\n<mainFormX>120</mainFormX>\n"
                                                         "<mainFormY>80</mainFormY>\n</settings>\n"));
        QProcess *p = start({});
        if (!atStartUp) {
            ASSERT_TRUE(waitFor([] { return mainWindows().size() == 1; }));
            QThread::msleep(700);
            runTool("xdotool", {"windowmove", "--sync", mainWindows().value(0), "300", "200"});
            EXPECT_EQ(run({"--capture-area"})->exitCode(), 0);
        }
        ASSERT_TRUE(waitFor([] { return messageBoxes().size() == 1; })) << atStartUp;
        terminate(p);
        const QByteArray saved = readFile(settingsPath());
        EXPECT_EQ(saved.count("\r\n"), 48) << atStartUp;
        if (!atStartUp) { // stored as the window closes
            EXPECT_TRUE(saved.contains("<mainFormX>300</mainFormX>")) << saved.toStdString();
        }
        ASSERT_TRUE(waitFor([] { return messageBoxes().isEmpty() && mainWindows().isEmpty(); }));
    }
}

// SIGTERM while the queue's message about a failed upload is open, with the first-use hint still on: the box
// closes and the program ends as usual, its settings saved and the upload before the failed one in the
// history.
TEST_F(Instances, SigtermWhileAnUploadMessageIsOpenSavesSettingsAndHistory) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
    world.env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
    world.env.insert("SHOTLYN_SERVICE", "v2"); // the old API's requests are checked here
    world.env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
    world.env.insert("SHOTLYN_ANON_KEY", "k");
    writeFile(settingsPath(), "<settings>\n<settingsCheckNewV>0</settingsCheckNewV>\n</settings>\n");
    QImage picture(30, 20, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(world.path("work/good.png")));
    ASSERT_TRUE(picture.save(world.path("work/bad.png")));
    const QString history = world.path("data/Shotlyn/SendLog.log");

    QProcess *p = startWithWindow({"good.png"});
    const QByteArray link = "<URL>" + host.baseUrl().toEncoded() + '/';
    ASSERT_TRUE(waitFor([&] { return readFile(history).contains(link); }))
        << "the first upload is not logged";
    ASSERT_TRUE(host.configure({{"fail_status", 400}, {"fail_message", "Not this one"}}));
    EXPECT_EQ(run({"bad.png"})->exitCode(), 0);
    ASSERT_TRUE(waitFor([] { return messageBoxes().size() == 1; })) << "no message about the failed upload";
    terminate(p);
    const QByteArray saved = readFile(settingsPath());
    EXPECT_EQ(saved.count("\r\n"), 48) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<mainHintDisabled>0</mainHintDisabled>")) << saved.toStdString();
    EXPECT_EQ(readFile(history).count(link), 1) << readFile(history).toStdString();
    ASSERT_TRUE(waitFor([] { return messageBoxes().isEmpty() && mainWindows().isEmpty(); }));
}

// At exit a box says the settings could not be saved; SIGTERM does not wait for anybody to answer it.
TEST_F(Instances, SigtermDoesNotWaitForAnAnswerAtExit) {
    QProcess *first = startWithWindow();
    // A file where the data folder was: nothing can be written there, nor moved aside.
    const QString folder = QFileInfo(settingsPath()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "in the way\n");
    const QString log = terminate(first);
    EXPECT_TRUE(log.contains("settings file could not be used")) << log.toStdString();
}

} // namespace
