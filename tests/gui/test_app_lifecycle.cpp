// The program's start-up and exit path in-process, on the offscreen platform.
#include "AppGlobals.h"
#include "CommandLine.h"
#include "MainWindow.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "ServiceConfig.h"
#include "SettingsWindow.h"
#include "ShotlynApp.h"
#include "SingleInstance.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Shotlyn v3.1 - test");

class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        dataFolder = root.filePath("data/Shotlyn/");
    }
    void TearDown() override {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<ShotlynApp> makeApp(const QStringList &params = {}, bool extra = false) {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = QUrl("http://127.0.0.1:9");
        return std::make_unique<ShotlynApp>(params, extra, config, root.filePath("program"), prompter);
    }

    // Runs the message loop until the given action ends it.
    static void runUntil(ShotlynApp &app, const std::function<void()> &action) {
        QTimer::singleShot(0, action);
        app.exec();
    }

    QByteArray savedSettings() const {
        QFile f(dataFolder + "settings.xml");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QString dataFolder;
    RecordingPrompter prompter;
};

TEST_F(AppLifecycle, ClosingTheWindowStoresItsKeysAndSavesOnce) {
    auto app = makeApp();
    app->start();
    EXPECT_EQ(globals().dataFolder, dataFolder);
    EXPECT_EQ(globals().capturesFolder, dataFolder + "Captures/");
    EXPECT_TRUE(app->hotKeyIds().created());
    EXPECT_EQ(app->mainWindow()->width(), 429);
    runUntil(*app, [&] {
        app->mainWindow()->move(210, 130);
        app->mainWindow()->close();
    });
    app->finish();
    EXPECT_FALSE(app->hotKeyIds().created());
    const QByteArray saved = savedSettings();
    EXPECT_TRUE(saved.contains("<mainFormX>210</mainFormX>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<mainFormY>130</mainFormY>"));
    // Offscreen no hot-key can be taken: the default one is reported once and stored as off.
    EXPECT_EQ(prompter.messages, QStringList{"Error setting hot-key"});
    EXPECT_TRUE(saved.contains("<HotKeyActive>0</HotKeyActive>"));
}

TEST_F(AppLifecycle, SettingsWindowFromTheButtonAndTheCommandLineAutorunWritesTheLogonEntry) {
    auto app = makeApp();
    app->start();
    SettingsWindow *settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(app->mainWindow()->findChild<QPushButton *>("settingsButton")->isEnabled());
    EXPECT_TRUE(app->mainWindow()->runAction("settings"));
    EXPECT_TRUE(settings->isVisible());

    const QString entry = root.filePath("config/autostart/Shotlyn.desktop");
    auto *autorun = settings->findChild<QCheckBox *>("sAutorun");
    autorun->setChecked(true);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    file.close();
    autorun->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));

    // Choices count at once; closing the main window at exit keeps them.
    settings->findChild<QComboBox *>("sQuality")->setCurrentIndex(1);
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    EXPECT_TRUE(savedSettings().contains("<sQuality>1</sQuality>"));
}

TEST_F(AppLifecycle, EndingTheLoopDirectlyKeepsTheLastStoredKeys) {
    auto app = makeApp();
    app->start();
    runUntil(*app, [&] {
        app->mainWindow()->move(222, 111);
        app->mainWindow()->endLoopWithoutClose();
    });
    app->finish();
    const QByteArray saved = savedSettings();
    EXPECT_TRUE(saved.contains("<mainFormX>300</mainFormX>")) << saved.toStdString();
    EXPECT_EQ(saved.count("\r\n"), 48);
}

TEST_F(AppLifecycle, AnUnusableSettingsFileIsReportedOnceAndNeverStopsTheProgram) {
    ASSERT_TRUE(QDir().mkpath(dataFolder + "settings.xml")); // a folder in the file's place
    auto app = makeApp();
    app->start();
    ASSERT_NE(app->mainWindow(), nullptr);
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    EXPECT_EQ(prompter.messages.filter("settings.xml").size(), 1)
        << prompter.messages.join('|').toStdString();
}

TEST_F(AppLifecycle, FoldersThatCannotBeMadeAreReportedAndStartUpGoesOn) {
    QFile blocker(root.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder's parent should be
    blocker.close();
    auto app = makeApp();
    app->start();
    ASSERT_NE(app->mainWindow(), nullptr);
    EXPECT_EQ(prompter.messages.mid(0, 3),
              (QStringList{"Critical error: couldn't create AppData folder",
                           "Critical error: couldn't create AppData\\Captures folder",
                           "Critical error: couldn't create AppData\\Backgrounds folder"}));
}

TEST_F(AppLifecycle, ExtraInstanceMakesNoHotKeyIdsButSavesSettings) {
    auto app = makeApp({}, true);
    app->start();
    EXPECT_TRUE(globals().extraInstance);
    EXPECT_FALSE(app->hotKeyIds().created());
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    EXPECT_EQ(savedSettings().count("\r\n"), 48);
    globals().extraInstance = false;
}

TEST_F(AppLifecycle, PortableSwitchPutsTheDataBesideTheProgram) {
    auto app = makeApp({"/Portable"});
    app->start();
    EXPECT_EQ(globals().dataFolder, root.filePath("program") + "/");
    EXPECT_TRUE(QDir(root.filePath("program/Backgrounds")).exists());
}

TEST_F(AppLifecycle, AStoredLoginWithoutTokensIsDropped) {
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile f(dataFolder + "settings.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<settings>\n<sAuth>1</sAuth>\n<sUsername>token</sUsername>\n</settings>\n");
    f.close();
    auto app = makeApp();
    app->start();
    EXPECT_FALSE(app->settings().boolSetting("sAuth"));
}

TEST_F(AppLifecycle, OnlyTheForwardingMessageForThisWindowIsTaken) {
    auto app = makeApp();
    app->start();
    MainWindow &main = *app->mainWindow();
    const QByteArray buffer = copyDataBuffer(forwardText({"/nonexistent.png"}));
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, kForwardId, buffer}), 1);
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, 1, buffer}), 0);
    EXPECT_EQ(main.onInstanceMessage({"Shotlyn v3.0 - test", kMsgCopyData, kForwardId, buffer}), 0);
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, kForwardId, "\"no nul"}), 1);
}

} // namespace

namespace {

TEST(VisualStyles, TwentyTwoNamedStylesAndUnknownNamesChangeNothing) {
    const QStringList names = visualstyles::names();
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.front(), "Amakrits");
    EXPECT_EQ(names.back(), "Turquoise Gray");
    ASSERT_TRUE(visualstyles::apply("Metro Black"));
    const QColor metroWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_FALSE(visualstyles::apply("Metro Purple"));
    EXPECT_EQ(visualstyles::active(), "Metro Black");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), metroWindow);
    ASSERT_TRUE(visualstyles::apply(visualstyles::kDefault));
    EXPECT_NE(QApplication::palette().color(QPalette::Window), metroWindow);
}

} // namespace
