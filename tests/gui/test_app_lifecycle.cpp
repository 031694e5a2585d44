// The program's start-up and exit path in-process, on the offscreen platform.
#include "AppGlobals.h"
#include "CommandLine.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "ServiceConfig.h"
#include "ShotlynApp.h"
#include "ShotlynMain.h"
#include "SingleInstance.h"
#include "VisualStyles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Shotlyn v3.1 - test");

class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        dataFolder = root.filePath("data/Shotlyn/");
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    std::unique_ptr<TShotlynApp> MakeApp(const QStringList &params = {}, bool extra = false) {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = QUrl("http://127.0.0.1:9");
        return std::make_unique<TShotlynApp>(params, extra, config, root.filePath("program"), prompter);
    }

    // Runs the message loop until the given action ends it.
    static void RunUntil(TShotlynApp &app, const std::function<void()> &action) {
        QTimer::singleShot(0, action);
        app.Exec();
    }

    QByteArray SavedSettings() const {
        QFile f(dataFolder + "settings.xml");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QString dataFolder;
    RecordingPrompter prompter;
};

TEST_F(AppLifecycle, ClosingTheWindowStoresItsKeysAndSavesOnce) {
    auto app = MakeApp();
    app->Start();
    EXPECT_EQ(Globals().DataFolder, dataFolder);
    EXPECT_EQ(Globals().CapturesFolder, dataFolder + "Captures/");
    EXPECT_TRUE(app->HotKeyIds().Created());
    EXPECT_EQ(app->MainWindow()->width(), 429);
    RunUntil(*app, [&] {
        app->MainWindow()->move(210, 130);
        app->MainWindow()->close();
    });
    app->Finish();
    EXPECT_FALSE(app->HotKeyIds().Created());
    const QByteArray saved = SavedSettings();
    EXPECT_TRUE(saved.contains("<mainFormX>210</mainFormX>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<mainFormY>130</mainFormY>"));
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

TEST_F(AppLifecycle, EndingTheLoopDirectlyKeepsTheLastStoredKeys) {
    auto app = MakeApp();
    app->Start();
    RunUntil(*app, [&] {
        app->MainWindow()->move(222, 111);
        app->MainWindow()->EndLoopWithoutClose();
    });
    app->Finish();
    const QByteArray saved = SavedSettings();
    EXPECT_TRUE(saved.contains("<mainFormX>300</mainFormX>")) << saved.toStdString();
    EXPECT_EQ(saved.count("\r\n"), 48);
}

TEST_F(AppLifecycle, AnUnusableSettingsFileIsReportedOnceAndNeverStopsTheProgram) {
    ASSERT_TRUE(QDir().mkpath(dataFolder + "settings.xml")); // a folder in the file's place
    auto app = MakeApp();
    app->Start();
    ASSERT_NE(app->MainWindow(), nullptr);
    RunUntil(*app, [&] { app->MainWindow()->close(); });
    app->Finish();
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages.front().contains("settings.xml"));
}

TEST_F(AppLifecycle, FoldersThatCannotBeMadeAreReportedAndStartUpGoesOn) {
    QFile blocker(root.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder's parent should be
    blocker.close();
    auto app = MakeApp();
    app->Start();
    ASSERT_NE(app->MainWindow(), nullptr);
    EXPECT_EQ(prompter.messages.mid(0, 3),
              (QStringList{"Critical error: couldn't create AppData folder",
                           "Critical error: couldn't create AppData\\Captures folder",
                           "Critical error: couldn't create AppData\\Backgrounds folder"}));
}

TEST_F(AppLifecycle, ExtraInstanceMakesNoHotKeyIdsButSavesSettings) {
    auto app = MakeApp({}, true);
    app->Start();
    EXPECT_TRUE(Globals().ExtraInstance);
    EXPECT_FALSE(app->HotKeyIds().Created());
    RunUntil(*app, [&] { app->MainWindow()->close(); });
    app->Finish();
    EXPECT_EQ(SavedSettings().count("\r\n"), 48);
    Globals().ExtraInstance = false;
}

TEST_F(AppLifecycle, PortableSwitchPutsTheDataBesideTheProgram) {
    auto app = MakeApp({"/Portable"});
    app->Start();
    EXPECT_EQ(Globals().DataFolder, root.filePath("program") + "/");
    EXPECT_TRUE(QDir(root.filePath("program/Backgrounds")).exists());
}

TEST_F(AppLifecycle, AStoredLoginWithoutTokensIsDropped) {
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile f(dataFolder + "settings.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<settings>\n<sAuth>1</sAuth>\n<sUsername>token</sUsername>\n</settings>\n");
    f.close();
    auto app = MakeApp();
    app->Start();
    EXPECT_FALSE(app->Settings().GetSettingBool("sAuth"));
}

TEST_F(AppLifecycle, OnlyTheForwardingMessageForThisWindowIsTaken) {
    auto app = MakeApp();
    app->Start();
    TShotlynMain &main = *app->MainWindow();
    const QByteArray buffer = CopyDataBuffer(ForwardText({"/nonexistent.png"}));
    EXPECT_EQ(main.InstanceMessageReceived({kTitle, kMsgCopyData, kForwardId, buffer}), 1);
    EXPECT_EQ(main.InstanceMessageReceived({kTitle, kMsgCopyData, 1, buffer}), 0);
    EXPECT_EQ(main.InstanceMessageReceived({"Shotlyn v3.0 - test", kMsgCopyData, kForwardId, buffer}), 0);
    EXPECT_EQ(main.InstanceMessageReceived({kTitle, kMsgCopyData, kForwardId, "\"no nul"}), 1);
}

} // namespace

namespace {

TEST(VisualStyles, TwentyTwoNamedStylesAndUnknownNamesChangeNothing) {
    const QStringList names = visualstyles::Names();
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.front(), "Amakrits");
    EXPECT_EQ(names.back(), "Turquoise Gray");
    ASSERT_TRUE(visualstyles::Apply("Metro Black"));
    const QColor metroWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_FALSE(visualstyles::Apply("Metro Purple"));
    EXPECT_EQ(visualstyles::Active(), "Metro Black");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), metroWindow);
    ASSERT_TRUE(visualstyles::Apply(visualstyles::kDefault));
    EXPECT_NE(QApplication::palette().color(QPalette::Window), metroWindow);
}

} // namespace
