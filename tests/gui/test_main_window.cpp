// The main window's own behaviour (offscreen): version check against the stand-in host, hints, tray menu.
#include "AnonymousUploader.h"
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "ShotlynMain.h"
#include "xSettings.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.IsRunning());
        config.apiUrl = config.siteUrl = host.BaseUrl();
        config.anonKey = "k";
        uploader = std::make_unique<TAnonymousUploader>(config);
        main = std::make_unique<TShotlynMain>(settings, prompter, *uploader, nullptr, "Shotlyn v3.1 - test",
                                              host.BaseUrl(), QStringList());
    }

    ImageHost host;
    ServiceConfig config;
    TSettingsStore settings;
    RecordingPrompter prompter;
    std::unique_ptr<TAnonymousUploader> uploader;
    std::unique_ptr<TShotlynMain> main;
};

TEST_F(MainWindow, VersionCheckAsksOnlyForANewerVersion) {
    const struct {
        const char *answer;
        QStringList messages;
    } cases[] = {
        {"Shotlyn\r\n317\r\n", {"New version found! Download?"}},
        {"Shotlyn\r\n316\r\n", {}},
        {"317\r\n", {"Error checking version"}},
        {"Shotlyn\r\n317\r\nmore\r\n", {"Error checking version"}},
    };
    prompter.confirmAnswer = false; // "No": nothing more happens
    for (const auto &c : cases) {
        prompter.messages.clear();
        ASSERT_TRUE(host.Configure({{"version_answer", c.answer}}));
        main->CheckVersion();
        EXPECT_EQ(prompter.messages, c.messages) << c.answer;
        EXPECT_TRUE(main->findChild<QPushButton *>("Button1")->isEnabled());
    }
    const QJsonObject request = host.Requests().last().toObject();
    EXPECT_EQ(request["request_line"].toString(), "GET /apps/versioncheck.php?app=Shotlyn HTTP/1.0");
    bool agent = false;
    for (const QJsonValue &h : request["headers"].toArray())
        agent |= h.toArray()[0].toString() == "User-Agent" &&
                 h.toArray()[1].toString() == "Mozilla/4.0 (compatible; ICS)";
    EXPECT_TRUE(agent);
}

TEST_F(MainWindow, VersionCheckThatFailsSaysSo) {
    ASSERT_TRUE(host.Configure({{"drop_connection", true}}));
    main->CheckVersion();
    EXPECT_EQ(prompter.messages, QStringList{"Error checking version"});
}

TEST_F(MainWindow, HintsGoToTheStatusLineOnlyWhileNothingUploads) {
    auto *button = main->findChild<QPushButton *>("ButtonOpenFolder");
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(main->StatusText(), "Open captures folder");
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(main->StatusText(), "");

    main->SetStatus("Sending picture (png)...");
    main->SetCancelEnabled(true); // an upload runs
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(main->StatusText(), "Sending picture (png)...");
}

TEST_F(MainWindow, TrayMenuInItsOrder) {
    QStringList items;
    for (QAction *a : main->TrayIcon().contextMenu()->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"Select files to upload", "Take a screen capture (Area)",
                                  "Select a window (Aero live thumbs)", "Paste from clipboard", "-",
                                  "Open captures folder", "-", "Exit"}));
    EXPECT_EQ(main->TrayIcon().toolTip(), "Vantler");
}

} // namespace
