// The program's start-up and exit path in-process, on the offscreen platform.
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ShotlynApp.h"
#include "desktop/Autostart.h"
#include "platform/SingleInstance.h"
#include "platform/VisualStyles.h"
#include "service/ServiceConfig.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kTitle = QStringLiteral("Shotlyn v3.1 - test");

class AppLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any app is made, so every folder the app derives (data, captures, settings,
        // autostart) lands inside the temporary root and not in the user's home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        // Mirrors the path the app is expected to report, trailing slash included, as
        // folders().dataFolder returns it.
        dataFolder = root.filePath("data/Shotlyn/");
    }
    void TearDown() override {
        // Unset so a later test or suite does not inherit paths into a directory that has already
        // been removed.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // params are the command-line arguments and extra marks a second instance; the program folder
    // is root/program, which the portable switch turns into the data folder.
    std::unique_ptr<ShotlynApp> makeApp(const QStringList &params = {}, bool extra = false) {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = QUrl("http://127.0.0.1:9");
        return std::make_unique<ShotlynApp>(params, extra, config, root.filePath("program"), prompter);
    }

    // Runs the message loop until the given action ends it.
    static void runUntil(ShotlynApp &app, const std::function<void()> &action) {
        // A zero-delay timer fires only after exec has started the loop, so the action runs inside
        // it and a close there can end exec; called before exec, it would find no loop to end.
        QTimer::singleShot(0, action);
        app.exec();
    }

    // An unreadable or missing file yields an empty array, so such a case compares like an empty
    // file.
    QByteArray savedSettings() const {
        QFile f(dataFolder + "settings.xml");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The top-level window of that object name, once something has built it.
    static QWidget *builtWindow(const QString &name) {
        // Searched by object name among top-level widgets, so it also tells whether the settings
        // window has been built at all.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name)
                return w;
        }
        return nullptr;
    }

    // The temporary directory deletes its whole tree when the fixture is destroyed, so nothing a
    // test writes outlives it.
    QTemporaryDir root;
    QString dataFolder;
    RecordingPrompter prompter;
};

// Start makes the folders and the hot-key ids; closing the main window from inside the loop and
// then calling finish releases the ids and writes the window position.
TEST_F(AppLifecycle, ClosingTheWindowStoresItsKeysAndSavesOnce) {
    auto app = makeApp();
    app->start();
    EXPECT_EQ(app->folders().dataFolder, dataFolder);
    EXPECT_EQ(app->folders().capturesFolder, dataFolder + "Captures/");
    EXPECT_TRUE(app->hotKeyIds().created());
    EXPECT_EQ(app->mainWindow()->width(), 429);
    runUntil(*app, [&] {
        app->mainWindow()->move(210, 130);
        app->mainWindow()->close();
    });
    // finish runs after exec returns; it is what releases the hot-key ids and writes settings.xml,
    // so the file checks must follow it.
    app->finish();
    EXPECT_FALSE(app->hotKeyIds().created());
    const QByteArray saved = savedSettings();
    // The streamed text prints the whole file when the check fails.
    EXPECT_TRUE(saved.contains("<mainFormX>210</mainFormX>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<mainFormY>130</mainFormY>"));
    // Offscreen no hot-key can be taken: the default one is reported once and stored as off.
    EXPECT_EQ(prompter.messages,
              QStringList{"Error setting hot-key [Alt] F11: global hot-keys need an X11 display."});
    EXPECT_TRUE(saved.contains("<HotKeyActive>0</HotKeyActive>"));
}

TEST_F(AppLifecycle, SettingsWindowFromTheButtonAndTheCommandLineAutorunWritesTheLogonEntry) {
    auto app = makeApp();
    app->start();
    EXPECT_EQ(builtWindow("SettingsWindow"), nullptr) << "the window is built when it is first shown";
    EXPECT_TRUE(app->mainWindow()->findChild<QPushButton *>("settingsButton")->isEnabled());
    // Running the Settings command is what builds and shows the window; afterwards the same object
    // is found both among top-level widgets and through settingsWindow().
    app->mainWindow()->run(Command::Settings);
    auto *settings = qobject_cast<SettingsWindow *>(builtWindow("SettingsWindow"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings, app->settingsWindow());
    EXPECT_TRUE(settings->isVisible());

    // XDG_CONFIG_HOME points at root/config, so the autostart entry is looked for there.
    const QString entry = root.filePath("config/autostart/Shotlyn.desktop");
    auto *autorun = settings->findChild<QCheckBox *>("sAutorun");
    // Checking the box writes the entry at once, with no apply step, and the entry names the
    // running executable.
    autorun->setChecked(true);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    file.close();
    // Unchecking removes the entry file rather than disabling it.
    autorun->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));

    // Choices count at once; closing the main window at exit keeps them.
    settings->findChild<QComboBox *>("sQuality")->setCurrentIndex(1);
    // The quality chosen in the window is saved by finish, though nothing else applies it first.
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    EXPECT_TRUE(savedSettings().contains("<sQuality>1</sQuality>"));
}

// The box shows whether the logon entry is there, whatever was stored; a portable copy's entry starts it
// portable again.
TEST_F(AppLifecycle, AutorunShowsTheLogonEntryAndAPortableEntryKeepsTheSwitch) {
    // An entry written by hand before start, pointing at a different executable, with no settings
    // file present.
    const QString entry = root.filePath("config/autostart/Shotlyn.desktop");
    QDir().mkpath(root.filePath("config/autostart"));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Shotlyn\nExec=/old/shotlyn\n");
    file.close();

    Autostart::resetFirstWrite(); // as in a fresh process
    // The lower-case switch, compared with the capitalised one in the portable test below.
    auto app = makeApp({"/portable"});
    app->start();
    // No settings file exists here, so the true value can only come from the entry being present.
    EXPECT_TRUE(app->settings().value(BoolSetting::Autorun));
    EXPECT_TRUE(app->settingsWindow()->findChild<QCheckBox *>("sAutorun")->isChecked());
    // Start rewrote the entry: its Exec line now quotes the running executable and the switch
    // separately.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("Exec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) +
                                 "\" \"/portable\"\n"))
        << written.constData();
}

// The stored settings take effect at start without the settings window; a run that never opens it writes the
// file back as it found it, and so does a run that opens and closes it.
TEST_F(AppLifecycle, SettingsApplyWithoutTheSettingsWindowAndAreKeptWhetherItOpensOrNot) {
    {
        // The first run stores the values straight into the store, never through the window;
        // finish writes them out.
        auto app = makeApp();
        app->start();
        SettingsStore &store = app->settings();
        store.setValue(IntSetting::UploadQuality, 2);
        store.setValue(BoolSetting::CopyLinkToClipboard, true);
        store.setValue(BoolSetting::MinimizeToTray, true);
        store.setValue(StringSetting::NamePattern, "shot $date");
        store.setValue(BoolSetting::CapturesInDataFolder, false);
        store.setValue(BoolSetting::CapturesInCustomFolder, true);
        store.setValue(StringSetting::CustomFolder, root.filePath("shots"));
        store.setValue(StringSetting::VisualStyle, "metro black"); // found without regard to case
        store.setValue(StringSetting::Background, "Rodud Avaz EZU.jpg");
        store.setValue(StringSetting::HotKeyCaptureAreaModifiers, "CTRL");
        store.setValue(IntSetting::HotKeyCaptureAreaKey, 22);
        runUntil(*app, [&] {
            app->mainWindow()->move(210, 130);
            app->mainWindow()->close();
        });
        app->finish();
    }
    // This file is the baseline that both later runs must write back byte for byte.
    const QByteArray written = savedSettings();
    ASSERT_TRUE(written.contains("<sVisualStyle>metro black</sVisualStyle>")) << written.toStdString();
    // Messages from the first run are dropped so the final check covers only the two later runs.
    prompter.messages.clear();

    // Same stored file both times: one run never builds the settings window, the other opens it
    // and closes the app.
    for (const bool openSettings : {false, true}) {
        auto app = makeApp();
        app->start();
        // The custom folder is reported with a trailing slash added.
        EXPECT_EQ(app->folders().capturesFolder, root.filePath("shots") + "/");
        // The lower-case stored name was matched to the listed name, which is what becomes active.
        EXPECT_EQ(visualstyles::active(), "Metro Black");
        const QPixmap preview = app->mainWindow()->findChild<QLabel *>("preview")->pixmap();
        ASSERT_EQ(preview.size(), QSize(779, 447)) << "a stock background shows";
        const QColor corner = preview.toImage().pixelColor(5, 5);
        EXPECT_GT(corner.red(), corner.green()) << "the stored dusk picture, not the blue-green default one";
        if (openSettings) {
            app->mainWindow()->run(Command::Settings);
            SettingsWindow *settings = app->settingsWindow();
            EXPECT_EQ(settings->findChild<QComboBox *>("sQuality")->currentIndex(), 2);
            EXPECT_EQ(settings->findChild<QComboBox *>("sVisualStyle")->currentText(), "Metro Black");
            EXPECT_EQ(settings->findChild<QComboBox *>("sBackground")->currentText(), "Rodud Avaz EZU.jpg");
            EXPECT_EQ(settings->hotKeyButtonText(1), "[Ctrl] A");
        } else {
            EXPECT_EQ(builtWindow("SettingsWindow"), nullptr);
        }
        runUntil(*app, [&] { app->mainWindow()->close(); });
        app->finish();
        if (openSettings) // the window stores the style by its listed name
            EXPECT_EQ(savedSettings(), QByteArray(written).replace("metro black", "Metro Black"));
        else
            EXPECT_EQ(savedSettings(), written);
    }
    // Neither later run showed any message while loading or saving these values.
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    // The visual style is application-wide and outlives the app object, so it is put back for the
    // tests that follow.
    visualstyles::apply(visualstyles::kDefault);
}

// Ending the loop without the close path skips storing the window position, so the move to 222,111
// is lost and the saved X is the one held before.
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
    // The line count matches the extra-instance test below, a check that the whole file was
    // written.
    EXPECT_EQ(saved.count("\r\n"), 48);
}

TEST_F(AppLifecycle, AnUnusableSettingsFileIsReportedOnceAndNeverStopsTheProgram) {
    // A folder named settings.xml can be neither read nor written.
    ASSERT_TRUE(QDir().mkpath(dataFolder + "settings.xml")); // a folder in the file's place
    auto app = makeApp();
    app->start();
    ASSERT_NE(app->mainWindow(), nullptr);
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    // Start and finish both touch the file, yet only one message names it.
    EXPECT_EQ(prompter.messages.filter("settings.xml").size(), 1)
        << prompter.messages.join('|').toStdString();
}

TEST_F(AppLifecycle, FoldersThatCannotBeMadeAreReportedAndStartUpGoesOn) {
    // A plain file at root/data makes every folder under it impossible to create.
    QFile blocker(root.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder's parent should be
    blocker.close();
    auto app = makeApp();
    app->start();
    ASSERT_NE(app->mainWindow(), nullptr);
    // Only the first three messages are checked; they come in the order data, Captures,
    // Backgrounds.
    const QStringList shown = prompter.messages.mid(0, 3);
    ASSERT_EQ(shown.size(), 3);
    // Every message ends with the same reason naming the blocking file.
    const QString why = "\n(" + root.filePath("data") + " is a file, not a folder)";
    EXPECT_EQ(shown[0], "Critical error: couldn't create AppData folder:\n" + dataFolder + why);
    EXPECT_EQ(shown[1],
              "Critical error: couldn't create AppData\\Captures folder:\n" + dataFolder + "Captures/" + why);
    EXPECT_EQ(shown[2], "Critical error: couldn't create AppData\\Backgrounds folder:\n" + dataFolder +
                            "Backgrounds" + why);
}

TEST_F(AppLifecycle, ExtraInstanceMakesNoHotKeyIdsButSavesSettings) {
    // The second argument marks this app as an extra instance.
    auto app = makeApp({}, true);
    app->start();
    EXPECT_TRUE(app->extraInstance());
    EXPECT_FALSE(app->hotKeyIds().created());
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();
    // The extra instance still writes the settings file in full.
    EXPECT_EQ(savedSettings().count("\r\n"), 48);
}

// An extra instance registers no hot-keys. Closed after the first instance, it writes only what it changed
// over the file the first one saved: the hot-key flags and the first one's values stay.
TEST_F(AppLifecycle, AnExtraInstanceEndingLastWritesOnlyWhatItChanged) {
    // Writes a minimal file with both hot-key flags on and the given sSize.
    const auto writeSettings = [this](const QByteArray &size) {
        QFile f(dataFolder + "settings.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<settings>\r\n    <HotKeyCapture>1</HotKeyCapture>\r\n    <HotKeyActive>1</HotKeyActive>\r\n"
                "    <sSize>" +
                size + "</sSize>\r\n</settings>\r\n");
    };
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    writeSettings("2");
    auto app = makeApp({}, true);
    app->start();
    // Rewritten after the extra instance has started, standing for the first instance's own save;
    // the extra instance must merge into this and not overwrite it.
    writeSettings("3"); // the first instance ends and saves
    runUntil(*app, [&] { app->mainWindow()->close(); });
    app->finish();

    // A separate store reads the file back as the next start would.
    SettingsStore saved;
    saved.setDataFolder(dataFolder);
    ASSERT_TRUE(saved.loadSettings());
    EXPECT_TRUE(saved.value(BoolSetting::HotKeyCaptureArea));
    EXPECT_TRUE(saved.value(BoolSetting::HotKeyActiveWindow));
    // The first instance's later size survived, so the extra instance wrote only what it changed.
    EXPECT_EQ(saved.value(IntSetting::UploadSize), 3);
}

TEST_F(AppLifecycle, PortableSwitchPutsTheDataBesideTheProgram) {
    // The capitalised switch is honoured as well as the lower-case one.
    auto app = makeApp({"/Portable"});
    app->start();
    // The data folder becomes the program folder given to makeApp, with a trailing slash.
    EXPECT_EQ(app->folders().dataFolder, root.filePath("program") + "/");
    EXPECT_TRUE(QDir(root.filePath("program/Backgrounds")).exists());
}

TEST_F(AppLifecycle, AStoredLoginWithoutTokensIsDropped) {
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QFile f(dataFolder + "settings.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<settings>\n<sAuth>1</sAuth>\n<sUsername>token</sUsername>\n</settings>\n");
    f.close();
    qputenv("SHOTLYN_SERVICE", "v2"); // the old API's login lives in settings.xml
    auto app = makeApp();
    app->start();
    qunsetenv("SHOTLYN_SERVICE");
    // The stored sAuth flag alone does not survive start without tokens to go with it.
    EXPECT_FALSE(app->settings().value(BoolSetting::LoggedIn));
}

// onInstanceMessage returns 1 when it takes a message and 0 when it refuses; title, message kind
// and id must all match.
TEST_F(AppLifecycle, OnlyTheForwardingMessageForThisWindowIsTaken) {
    auto app = makeApp();
    app->start();
    MainWindow &main = *app->mainWindow();
    const QByteArray buffer = copyDataBuffer(forwardText({"/nonexistent.png"}));
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, kForwardId, buffer}), 1);
    // Same title and kind, but an id other than kForwardId is refused.
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, 1, buffer}), 0);
    // A title that differs only in the version is refused.
    EXPECT_EQ(main.onInstanceMessage({"Shotlyn v3.0 - test", kMsgCopyData, kForwardId, buffer}), 0);
    // A buffer without the expected terminator is still taken once title, kind and id match.
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgCopyData, kForwardId, "\"no nul"}), 1);
}

// Serves the event loop for a while, as the program's own loop would.
void serveEvents(int ms) {
    // Each pass handles events for at most 10 ms, so the deadline is checked often and the wait
    // ends close to ms.
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Another start's action is answered at once and runs from the event loop, and only once no modal window
// waits for the user: run inside a message box's loop, it would outlive the connection that brought it.
TEST_F(AppLifecycle, AnActionFromAnotherStartWaitsForTheOpenMessageBox) {
    // The modal box stands for any window waiting for the user.
    auto app = makeApp();
    app->start();
    MainWindow &main = *app->mainWindow();
    QMessageBox box(QMessageBox::Information, kTitle, "a message that waits", QMessageBox::Ok);
    box.setModal(true);
    box.show();
    // An unknown action is refused at once.
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgAction, 0, "no-such-action"}), 0);
    // A known action is accepted at once, before it has run.
    EXPECT_EQ(main.onInstanceMessage({kTitle, kMsgAction, 0, "settings"}), 1);
    serveEvents(300);
    // 300 ms of events with the box open must not build the settings window.
    EXPECT_EQ(builtWindow("SettingsWindow"), nullptr) << "ran while the box was open";
    box.close();
    // Once the box is gone, the queued action runs from the ordinary loop.
    serveEvents(300);
    ASSERT_NE(builtWindow("SettingsWindow"), nullptr);
    EXPECT_TRUE(builtWindow("SettingsWindow")->isVisible());
}

} // namespace

namespace {

// The style list has a fixed count and order, and applying reports whether the name was found.
TEST(VisualStyles, TwentyTwoNamedStylesAndUnknownNamesChangeNothing) {
    const QStringList names = visualstyles::names();
    ASSERT_EQ(names.size(), 22);
    EXPECT_EQ(names.front(), "Amakrits");
    EXPECT_EQ(names.back(), "Turquoise Gray");
    ASSERT_TRUE(visualstyles::apply("Metro Black"));
    const QColor metroWindow = QApplication::palette().color(QPalette::Window);
    // An unknown name returns false and leaves both the active style and the palette untouched.
    EXPECT_FALSE(visualstyles::apply("Metro Purple"));
    EXPECT_EQ(visualstyles::active(), "Metro Black");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), metroWindow);
    // Restores the default, since the palette is application-wide.
    ASSERT_TRUE(visualstyles::apply(visualstyles::kDefault));
    EXPECT_NE(QApplication::palette().color(QPalette::Window), metroWindow);
}

} // namespace
