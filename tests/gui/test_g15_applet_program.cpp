// The keyboard display applet in the whole program: the settings window's box, settings.xml and the buttons.
#include "G15Daemon.h"
#include "RecordingPrompter.h"
#include "app/ShotlynApp.h"
#include "desktop/G15Applet.h"
#include "service/ServiceConfig.h"
#include "settings/SettingsWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Upper bound for every wait on the daemon; qWaitFor returns as soon as its condition holds, so
// this length only matters when the condition never comes true.
constexpr int kWaitMs = 10000;
// The quiet period of the unticked test is four times the applet's own button delay, during which
// no client may appear at the daemon.
constexpr int kQuietMs = 4 * G15Applet::kButtonDelayMs;

class G15AppletInProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.isRunning());
        // Points the program's data and config lookups into the temporary folder, so the
        // settings.xml that startApp writes under data/Shotlyn/ is the one the program reads.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        // The program finds the daemon through this variable, so the applet connects to this
        // test's daemon.
        qputenv("SHOTLYN_G15_ADDRESS", daemon.address());
    }
    void TearDown() override {
        // Unset so that later tests in the same process do not inherit folders of a temporary
        // directory that is deleted with the fixture.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("SHOTLYN_G15_ADDRESS");
    }

    std::unique_ptr<ShotlynApp> startApp(bool appletOn) {
        const QString dataFolder = root.filePath("data/Shotlyn/");
        EXPECT_TRUE(QDir().mkpath(dataFolder));
        QFile file(dataFolder + "settings.xml");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the sG15 key is written, so every other setting keeps its default; "1" ticks the
        // applet box and "0" leaves it clear.
        file.write(QByteArray("<settings>\n<sG15>") + (appletOn ? "1" : "0") + "</sG15>\n</settings>\n");
        file.close();
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = QUrl("http://127.0.0.1:9");
        auto app =
            std::make_unique<ShotlynApp>(QStringList{}, false, config, root.filePath("program"), prompter);
        app->start();
        return app;
    }

    G15Daemon daemon;
    QTemporaryDir root;
    RecordingPrompter prompter;
};

TEST_F(G15AppletInProgram, TickedInTheSettingsTheScreenShowsAtStartAndTheBoxStopsAndStartsIt) {
    auto app = startApp(true);
    // Exactly two frames after start, before the settings window is shown; the later wait for four
    // relies on the second start adding the same two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.frameCount() == 2; }, kWaitMs));
    EXPECT_TRUE(app->keyboardApplet()->isRunning());
    EXPECT_FALSE(app->settingsWindow()->isVisible());

    auto *box = app->settingsWindow()->findChild<QCheckBox *>("sG15");
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Unticking must make the applet leave the daemon, not only stop drawing, so the wait is on
    // the daemon's client count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.clientCount() == 0; }, kWaitMs));
    EXPECT_FALSE(app->keyboardApplet()->isRunning());
    EXPECT_FALSE(app->settings().value(BoolSetting::KeyboardApplet));

    box->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.frameCount() == 4; }, kWaitMs));
    EXPECT_EQ(daemon.clientCount(), 1);
    EXPECT_TRUE(app->settings().value(BoolSetting::KeyboardApplet));

    // The "Window" button reaches the main window's active-window capture, which finds no window to read
    // on this screen.
    prompter.messages.clear();
    // A key press on the keyboard is imitated through the daemon; "ok" is the daemon accepting the
    // command, and the capture error then comes from the program.
    ASSERT_EQ(daemon.ask("keys L4"), "ok");
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompter.messages.contains("Capture Error"); }, kWaitMs))
        << prompter.messages.join('|').toStdString();
}

TEST_F(G15AppletInProgram, UntickedInTheSettingsNothingConnects) {
    auto app = startApp(false);
    QTest::qWait(kQuietMs);
    EXPECT_EQ(daemon.clientCount(), 0);
    EXPECT_FALSE(app->keyboardApplet()->isRunning());
}

} // namespace
