// The image service's current API as a new install meets it, in-process on the offscreen platform: without a
// Client ID an upload fails with a message that says where to enter one; the "Upload destination" window
// keeps it in destinations.json; uploads then go through the current API, and Delete removes the picture
// there.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/MainWindow.h"
#include "app/ShotlynApp.h"
#include "service/Destinations.h"
#include "settings/DestinationDialog.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

template <typename F> bool runUntil(F condition, int ms = 20000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

class Destination : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        for (const char *name : {"SHOTLYN_SERVICE", "SHOTLYN_CLIENT_ID", "SHOTLYN_CLIENT_SECRET"})
            qunsetenv(name);
    }
    void TearDown() override {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<ShotlynApp> startApp() {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = config.webUrl = host.baseUrl();
        config.anonKey = "k";
        auto app =
            std::make_unique<ShotlynApp>(QStringList(), false, config, root.filePath("program"), prompter);
        app->start();
        // Offscreen there is no X11 display for the hot-keys; that message is not what these cases are about.
        prompter.messages.removeIf([](const QString &m) { return m.startsWith("Error setting hot-key"); });
        return app;
    }

    QString picture(const QString &name) const {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = root.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static bool upload(ShotlynApp &app, const QString &file, EntryResult &result) {
        bool ended = false;
        const QMetaObject::Connection watch = QObject::connect(
            &app.mainWindow()->driver(), &UploadDriver::entryEnded, [&](const EntryResult &r) {
                ended = true;
                result = r;
            });
        app.mainWindow()->driver().appendFiles({file});
        const bool done = runUntil([&] { return ended && app.mainWindow()->driver().queueSize() == 0; });
        QObject::disconnect(watch);
        return done;
    }

    QJsonObject v3State() const {
        return QJsonDocument::fromJson(host.send("GET", "/_control/account").body).object()["v3"].toObject();
    }

    ImageHost host;
    QTemporaryDir root;
    RecordingPrompter prompter;
};

TEST_F(Destination, ANewInstallAsksForAClientIdThenUploadsAndDeletesThroughTheCurrentApi) {
    auto app = startApp();
    EntryResult result;
    ASSERT_TRUE(upload(*app, picture("first.png"), result));
    EXPECT_FALSE(result.uploaded);
    ASSERT_EQ(prompter.messages.size(), 1) << prompter.messages.join("|").toStdString();
    EXPECT_TRUE(prompter.messages[0].contains("Client ID") &&
                prompter.messages[0].contains("\"Upload destination\"") &&
                prompter.messages[0].contains(DestinationDialog::kRegistrationPage))
        << prompter.messages[0].toStdString();
    EXPECT_TRUE(host.requests().isEmpty());

    // The settings window's button opens the destination's window, which keeps the Client ID.
    SettingsWindow *settings = app->settingsWindow();
    auto *button = settings->findChild<QPushButton *>("destinationButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Imgur (current API)...");
    button->click();
    DestinationDialog *dialog = app->destinationDialog();
    ASSERT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit *>("clientIdEdit")->setText(" shotlyn-standin-client ");
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    EXPECT_FALSE(dialog->isVisible());
    const QString file = root.filePath("data/Shotlyn/destinations.json");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(app->destinations().stored().imgur.clientId, "shotlyn-standin-client");

    prompter.messages.clear();
    ASSERT_TRUE(upload(*app, picture("second.png"), result));
    ASSERT_TRUE(result.uploaded) << prompter.messages.join('|').toStdString();
    const ImageInfo &last = app->mainWindow()->driver().lastUpload();
    EXPECT_TRUE(last.viaCurrentApi);
    EXPECT_TRUE(last.links.direct.startsWith(host.baseUrl().toString() + "/"));
    EXPECT_FALSE(last.links.deletePage.isEmpty());
    const QJsonObject sent = host.requests().last().toObject();
    EXPECT_EQ(sent["path"].toString(), "/3/image");
    app->mainWindow()->findChild<QToolButton *>("copyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), last.links.direct);
    ASSERT_EQ(v3State()["images"].toArray().size(), 1);

    // Delete asks, then removes the picture through the API by its delete hash.
    auto *deleteButton = app->mainWindow()->findChild<QToolButton *>("deleteButton");
    ASSERT_TRUE(deleteButton->isEnabled());
    const QString deleteHash = last.deleteHash;
    deleteButton->click();
    EXPECT_EQ(prompter.messages.last(), "Remove the last uploaded picture online?");
    ASSERT_TRUE(runUntil([&] { return v3State()["images"].toArray().isEmpty(); }));
    EXPECT_EQ(host.requests().last().toObject()["path"].toString(), "/3/image/" + deleteHash);
    EXPECT_FALSE(deleteButton->isEnabled());

    // The old API is still there to choose; the choice counts from the next picture.
    button->click();
    dialog->findChild<QComboBox *>("apiList")->setCurrentIndex(1);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(button->text(), "Imgur (old API)...");
    ASSERT_TRUE(upload(*app, picture("third.png"), result));
    EXPECT_TRUE(result.uploaded);
    EXPECT_EQ(host.requests().last().toObject()["path"].toString(), "/2/upload.xml");
    app->mainWindow()->close();
    app->finish();
}

// A damaged destinations.json is said at start and kept aside; the program goes on with the defaults.
TEST_F(Destination, ADamagedFileIsReportedAndKept) {
    QDir().mkpath(root.filePath("data/Shotlyn"));
    QFile damaged(root.filePath("data/Shotlyn/destinations.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"imgur\": ");
    damaged.close();
    auto app = startApp();
    ASSERT_EQ(prompter.messages.size(), 1) << prompter.messages.join("|").toStdString();
    EXPECT_TRUE(prompter.messages[0].contains("destinations.json")) << prompter.messages[0].toStdString();
    EXPECT_TRUE(QFile::exists(root.filePath("data/Shotlyn/destinations.json.bak")));
    EXPECT_FALSE(app->destinations().effective().imgur.usesApiV2());
    app->mainWindow()->close();
    app->finish();
}

} // namespace
