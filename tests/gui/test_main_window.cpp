// The main window's own behaviour (offscreen): version check against the stand-in host, hints, tray menu.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/AnonymousUploader.h"
#include "app/DataFolders.h"
#include "app/MainWindow.h"
#include "platform/Prompter.h"
#include "platform/TrayActivation.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The version check ends when its button is enabled again.
bool waitForEnabled(const QPushButton *button) {
    // Fifteen seconds bounds the wait; the loop ends early as soon as the button is enabled again.
    const QDeadlineTimer deadline(15000);
    while (!button->isEnabled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The final state is returned, so a timeout yields false and the caller's ASSERT stops the
    // test.
    return button->isEnabled();
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.isRunning());
        // Site and API both go to the local host, so every request the window makes can be read
        // back from host.requests().
        config.apiUrl = config.siteUrl = host.baseUrl();
        config.anonKey = "k";
        uploader = std::make_unique<AnonymousUploader>(config);
        main = std::make_unique<MainWindow>(settings, folders, prompter, *uploader, nullptr,
                                            "Shotlyn v3.1 - test", host.baseUrl(), QStringList());
    }

    ImageHost host;
    ServiceConfig config;
    DataFolders folders; // none: nothing here stores a capture
    SettingsStore settings;
    RecordingPrompter prompter;
    std::unique_ptr<AnonymousUploader> uploader;
    std::unique_ptr<MainWindow> main;
};

TEST_F(MainWindowTest, VersionCheckAsksOnlyForANewerVersion) {
    // Each case pairs the host's raw answer with the messages the prompter must record: 317 asks
    // about a download, 316 says nothing, and an answer missing the name line or carrying an extra
    // line is an error.
    const struct {
        const char *answer;
        QStringList messages;
    } cases[] = {
        {"Shotlyn\r\n317\r\n", {"New version found! Download?"}},
        {"Shotlyn\r\n316\r\n", {}},
        {"317\r\n", {"Error checking version"}},
        {"Shotlyn\r\n317\r\nmore\r\n", {"Error checking version"}},
    };
    // The confirm answer "No" keeps the first case from going on to a download, so the loop can
    // run the next case.
    prompter.confirmAnswer = false; // "No": nothing more happens
    for (const auto &c : cases) {
        prompter.messages.clear();
        // The host is reconfigured for each case while the same window and button are reused.
        ASSERT_TRUE(host.configure({{"version_answer", c.answer}}));
        auto *button = main->findChild<QPushButton *>("checkVersionButton");
        main->checkVersion();
        // Read right after the call: the button is disabled while the request is out, and its
        // re-enabling is what waitForEnabled waits for.
        EXPECT_FALSE(button->isEnabled()); // until the answer has come
        ASSERT_TRUE(waitForEnabled(button));
        EXPECT_EQ(prompter.messages, c.messages) << c.answer;
    }
    // Only the last request, from the fourth case, is checked for its request line and its agent
    // header.
    const QJsonObject request = host.requests().last().toObject();
    EXPECT_EQ(request["request_line"].toString(), "GET /apps/versioncheck.php?app=Shotlyn HTTP/1.0");
    bool agent = false;
    // Each header comes as a [name, value] pair; any one matching pair sets agent.
    for (const QJsonValue &h : request["headers"].toArray())
        agent |= h.toArray()[0].toString() == "User-Agent" &&
                 h.toArray()[1].toString() == "Mozilla/4.0 (compatible; ICS)";
    EXPECT_TRUE(agent);
}

TEST_F(MainWindowTest, VersionCheckThatFailsSaysSo) {
    // The host closes the connection without answering, so the check fails.
    ASSERT_TRUE(host.configure({{"drop_connection", true}}));
    main->checkVersion();
    ASSERT_TRUE(waitForEnabled(main->findChild<QPushButton *>("checkVersionButton")));
    EXPECT_EQ(prompter.messages, QStringList{"Error checking version"});
}

// The check at start tells of a failure without a message box: a computer without a network meets it at
// every start.
TEST_F(MainWindowTest, VersionCheckAtStartFailsQuietly) {
    ASSERT_TRUE(host.configure({{"drop_connection", true}}));
    // The stored flag is what makes applyStoredSettings start a check; checkVersion is not called
    // here.
    settings.setValue(BoolSetting::CheckForNewVersion, true);
    main->applyStoredSettings();
    main->show();
    const QDeadlineTimer deadline(10000);
    // The status line is polled because the quiet failure is reported there and nowhere else.
    while (main->statusText() != "Error checking version" && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(main->statusText(), "Error checking version");
    // The join puts any unexpected message texts into the failure output.
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

// An album called "<b>Tom</b> & Jerry" is asked about by that name, not in bold.
TEST(QtPrompterTest, ShowsTextsAsWritten) {
    // The real prompter, not the recording one, so a real QMessageBox is built and its settings
    // can be read.
    QtPrompter prompter("Shotlyn");
    // The &amp; entity would turn into & and the tags into bold if the box took rich text; as
    // plain text the label must equal this string character for character.
    const QString text = QStringLiteral("Delete <b>Tom</b> &amp; Jerry");
    for (bool confirm : {true, false}) {
        Qt::TextFormat shown = Qt::AutoText;
        QString label;
        // A repeating timer, because confirm and message block in a modal loop; every 10 ms it
        // looks for the active modal box, returns while there is none, and otherwise reads it and
        // clicks.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shown = box->textFormat();
            label = box->text();
            // For confirm, No makes confirm return false, which is checked below; the plain
            // message is closed with Ok.
            box->button(confirm ? QMessageBox::No : QMessageBox::Ok)->click();
        });
        answer.start(10);
        if (confirm)
            EXPECT_FALSE(prompter.confirm(text));
        else
            prompter.message(text, Prompter::Icon::Warning);
        // The text format is read from the box before it closes, so it reflects what was shown.
        EXPECT_EQ(shown, Qt::PlainText) << confirm;
        EXPECT_EQ(label, text);
    }
}

// A StatusNotifierItem tray reports every click as Trigger; an XEmbed tray tells a double-click apart.
TEST(TrayActivation, ASingleClickRestoresOnlyOnAStatusNotifierTray) {
    // The second argument tells whether the tray is a StatusNotifierItem one: a double-click
    // restores on both kinds, Trigger only on that kind, context and middle clicks on neither.
    EXPECT_TRUE(activationRestoresWindow(QSystemTrayIcon::DoubleClick, false));
    EXPECT_TRUE(activationRestoresWindow(QSystemTrayIcon::DoubleClick, true));
    EXPECT_TRUE(activationRestoresWindow(QSystemTrayIcon::Trigger, true));
    EXPECT_FALSE(activationRestoresWindow(QSystemTrayIcon::Trigger, false));
    EXPECT_FALSE(activationRestoresWindow(QSystemTrayIcon::Context, true));
    EXPECT_FALSE(activationRestoresWindow(QSystemTrayIcon::MiddleClick, true));
}

TEST_F(MainWindowTest, HintsGoToTheStatusLineOnlyWhileNothingUploads) {
    auto *button = main->findChild<QPushButton *>("openFolderButton");
    // Hovering is imitated by sending Enter and Leave straight to the button.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(main->statusText(), "Open captures folder");
    QApplication::sendEvent(button, &leave);
    // Leaving clears the status line rather than bringing back an earlier text.
    EXPECT_EQ(main->statusText(), "");

    main->setStatus("Sending picture (png)...");
    // With cancel enabled the window counts an upload as running, and a hint no longer overwrites
    // its status.
    main->setCancelEnabled(true); // an upload runs
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(main->statusText(), "Sending picture (png)...");
}

TEST_F(MainWindowTest, TrayMenuInItsOrder) {
    QStringList items;
    for (QAction *a : main->trayIcon().contextMenu()->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"Select files to upload", "Take a screen capture (Area)",
                                  "Select a window (Aero live thumbs)", "Paste from clipboard", "-",
                                  "Open captures folder", "-", "Exit"}));
    EXPECT_EQ(main->trayIcon().toolTip(), "Vantler");
}

// Files dropped from a file manager are queued in drop order; folders and names that do not exist are not.
TEST_F(MainWindowTest, DroppedFilesAreQueuedFoldersSkipped) {
    QTemporaryDir dir;
    // Two real files; a folder and a name that does not exist are placed between them in the URL
    // list below.
    for (const char *name : {"a.png", "b.jpg"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QDir(dir.path()).mkdir("folder");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("a.png")), QUrl::fromLocalFile(dir.filePath("folder")),
                  QUrl::fromLocalFile(dir.filePath("gone.png")), QUrl::fromLocalFile(dir.filePath("b.jpg"))});
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: offscreen there is no drag session for the application to route the drop.
    static_cast<QObject *>(main.get())->event(&drop);
    // The drop is accepted although two of its four URLs are skipped.
    EXPECT_TRUE(drop.isAccepted());
    const PendingListModel &pending = main->driver().pendingList();
    // Only the two existing files remain, in the order of the URL list, with their full paths.
    ASSERT_EQ(pending.rowCount(), 2);
    EXPECT_EQ(pending.name(0), dir.filePath("a.png"));
    EXPECT_EQ(pending.name(1), dir.filePath("b.jpg"));
}

} // namespace
