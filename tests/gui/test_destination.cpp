// The image service's current API as a new install meets it, in-process on the offscreen platform: without a
// Client ID an upload fails with a message that says where to enter one; the "Upload destination" window
// keeps it in destinations.json; uploads then go through the current API, and Delete removes the picture
// there.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ShotlynApp.h"
#include "platform/SingleInstance.h"
#include "service/ApiV3Account.h"
#include "service/CustomUploader.h"
#include "service/Destinations.h"
#include "service/PinLoginWindow.h"
#include "settings/DestinationDialog.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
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

    static PinLoginWindow *pinWindow() {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *pin = qobject_cast<PinLoginWindow *>(w); pin && pin->isVisible())
                return pin;
        }
        return nullptr;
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

// Catches the pages the program opens in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("http"); }
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url.toString()); }
    QStringList opened;
};

// With the application's Client ID and secret, Login goes through the current API: the PIN of the
// authorisation page logs in, the account shows, a new album is chosen, pictures go into it with the login's
// token, Delete removes the account's picture by its id, and Logout ends the login.
TEST_F(Destination, TheAccountLogsInAndUploadsThroughTheCurrentApi) {
    qputenv("SHOTLYN_CLIENT_ID", "shotlyn-standin-client");
    qputenv("SHOTLYN_CLIENT_SECRET", "shotlyn-standin-secret");
    UrlRecorder browser;
    auto app = startApp();
    ASSERT_NE(qobject_cast<ApiV3Account *>(app->account()), nullptr);
    SettingsWindow *settings = app->settingsWindow();
    settings->findChild<QPushButton *>("loginButton")->click();
    ASSERT_TRUE(runUntil([&] { return pinWindow() && !browser.opened.isEmpty(); }));
    EXPECT_TRUE(browser.opened.first().contains("/oauth2/authorize?client_id=shotlyn-standin-client"))
        << browser.opened.first().toStdString();
    const QByteArray page =
        host.send("GET", QUrl(browser.opened.first()).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority))
            .body;
    const QString pin = QRegularExpression("id=\"pin\">(\\d+)<").match(QString::fromUtf8(page)).captured(1);
    ASSERT_FALSE(pin.isEmpty()) << page.toStdString();
    QPointer<PinLoginWindow> window = pinWindow();
    window->setPin(pin + "0");
    window->onOkClicked();
    ASSERT_TRUE(runUntil([&] { return !window->feedback().isEmpty(); }));
    EXPECT_FALSE(app->account()->loggedIn());
    window->setPin(pin);
    window->onOkClicked();
    ASSERT_TRUE(runUntil([&] { return !window && app->account()->callsInFlight() == 0; }))
        << prompter.messages.join('|').toStdString();
    EXPECT_TRUE(app->account()->loggedIn());
    EXPECT_TRUE(app->mainWindow()->findChild<QLabel *>("accountLabel")->text().contains("shotlyntester"));
    EXPECT_FALSE(app->destinations().stored().imgur.refreshToken.isEmpty());

    prompter.inputAnswer = "Holiday";
    auto *albumBox = app->mainWindow()->findChild<QComboBox *>("albumBox");
    app->mainWindow()->findChild<QToolButton *>("newAlbumButton")->click();
    ASSERT_TRUE(runUntil([&] { return albumBox->currentText() == "Holiday"; }));
    EntryResult result;
    ASSERT_TRUE(upload(*app, picture("mine.png"), result));
    ASSERT_TRUE(result.uploaded) << prompter.messages.join('|').toStdString();
    EXPECT_TRUE(result.image.inAccount);
    const QJsonArray images = v3State()["images"].toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].toObject()["album"].toString(), app->account()->albums().at(0).id);
    EXPECT_TRUE(
        QJsonDocument(host.requests().last().toObject()["headers"].toArray()).toJson().contains("Bearer"));

    app->mainWindow()->findChild<QToolButton *>("deleteButton")->click();
    ASSERT_TRUE(runUntil([&] { return v3State()["images"].toArray().isEmpty(); }));
    EXPECT_EQ(host.requests().last().toObject()["path"].toString(), "/3/image/" + result.image.hash);

    settings->findChild<QPushButton *>("logoutButton")->click();
    EXPECT_FALSE(app->account()->loggedIn());
    EXPECT_TRUE(app->destinations().stored().imgur.accessToken.isEmpty());
    app->mainWindow()->close();
    app->finish();
    qunsetenv("SHOTLYN_CLIENT_ID");
    qunsetenv("SHOTLYN_CLIENT_SECRET");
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

// A custom uploader as a user meets it in the window: added from a .sxcu file through the settings window,
// made active, it takes the uploads (the account panel goes away), Delete opens its delete page after asking,
// and removing it in the destination's window brings the image service back.
class CustomDestination : public Destination {
protected:
    QString uploaderFile(const QString &fixture) {
        QFile source(QStringLiteral(SHOTLYN_FIXTURES "/sxcu/") + fixture);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray text = source.readAll();
        text.replace("@BASE@", customHost.baseUrl().toString().toUtf8());
        const QString path = root.filePath(fixture);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    ImageHost customHost{QStringLiteral(SHOTLYN_CUSTOMHOST), {}};
};

TEST_F(CustomDestination, AddedInTheSettingsItTakesUploadsAndDeletesThroughItsPage) {
    ASSERT_TRUE(customHost.isRunning()) << customHost.error().toStdString();
    auto app = startApp();
    MainWindow *main = app->mainWindow();
    QWidget *accountPanel = main->findChild<QWidget *>("accountPanel");
    main->show();
    main->setClientWidth(UploadDriver::kWideWidth); // the panel sits in the wide window's right part
    ASSERT_TRUE(accountPanel->isVisible());

    SettingsWindow *settings = app->settingsWindow();
    settings->show();
    settings->findChild<QPushButton *>("addUploaderButton")->click();
    auto *chooser = settings->findChild<QFileDialog *>("uploaderFileChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->nameFilters().first().contains("*.sxcu *.json"));
    chooser->selectFile(uploaderFile("json-multipart.sxcu"));
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_GE(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages.last().contains("Make it the active destination?"))
        << prompter.messages.join('|').toStdString();
    EXPECT_EQ(app->destinations().stored().active, "Stand-in JSON host");
    EXPECT_EQ(settings->findChild<QPushButton *>("destinationButton")->text(), "Stand-in JSON host...");
    EXPECT_FALSE(accountPanel->isVisible());

    prompter.messages.clear();
    EntryResult result;
    ASSERT_TRUE(upload(*app, picture("custom.png"), result));
    ASSERT_TRUE(result.uploaded) << prompter.messages.join('|').toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
    const ImageInfo &last = main->driver().lastUpload();
    EXPECT_TRUE(last.links.direct.startsWith(customHost.baseUrl().toString() + "/f/"));
    main->findChild<QToolButton *>("copyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), last.links.direct);

    UrlRecorder browser;
    auto *deleteButton = main->findChild<QToolButton *>("deleteButton");
    ASSERT_TRUE(deleteButton->isEnabled());
    prompter.confirmAnswer = false;
    deleteButton->click();
    EXPECT_EQ(prompter.messages.last(), "Remove the last uploaded picture online?");
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(deleteButton->isEnabled());
    prompter.confirmAnswer = true;
    deleteButton->click();
    EXPECT_EQ(browser.opened, QStringList{last.links.deletePage});
    EXPECT_TRUE(last.links.deletePage.startsWith(customHost.baseUrl().toString() + "/delete/"));

    // The destination's window lists it; removing it brings the image service back.
    settings->findChild<QPushButton *>("destinationButton")->click();
    DestinationDialog *dialog = app->destinationDialog();
    auto *list = dialog->findChild<QComboBox *>("destinationList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), "Stand-in JSON host");
    EXPECT_FALSE(dialog->findChild<QLineEdit *>("clientIdEdit")->isEnabled());
    dialog->findChild<QPushButton *>("removeUploaderButton")->click();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(app->destinations().stored().active, "Imgur");
    EXPECT_TRUE(app->destinations().stored().custom.isEmpty());
    main->setClientWidth(UploadDriver::kWideWidth);
    EXPECT_TRUE(accountPanel->isVisible());
    EXPECT_FALSE(dialog->findChild<QPushButton *>("removeUploaderButton")->isEnabled());
    main->close();
    app->finish();
}

// --destination NAME sends this run's uploads there and leaves the stored choice alone; a name that is no
// destination is said, and the stored one stays.
TEST_F(CustomDestination, TheCommandLineChoosesTheDestinationForOneRun) {
    Destinations stored(root.filePath("data/Shotlyn/"));
    ASSERT_TRUE(stored.load());
    QString problem;
    QFile file(uploaderFile("json-multipart.sxcu"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    stored.stored().custom.append(CustomUploader::fromFile(file.readAll(), &problem)->object());
    ASSERT_TRUE(QDir().mkpath(root.filePath("data/Shotlyn")));
    ASSERT_TRUE(stored.save()) << stored.lastError().toStdString();

    const auto startWith = [this](const QString &destination) {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = config.webUrl = host.baseUrl();
        auto app =
            std::make_unique<ShotlynApp>(QStringList(), false, config, root.filePath("program"), prompter);
        app->setRunDestination(destination);
        app->start();
        prompter.messages.removeIf([](const QString &m) { return m.startsWith("Error setting hot-key"); });
        return app;
    };
    auto app = startWith("stand-in JSON HOST");
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    EntryResult result;
    ASSERT_TRUE(upload(*app, picture("run.png"), result));
    EXPECT_TRUE(result.uploaded) << prompter.messages.join('|').toStdString();
    EXPECT_EQ(customHost.requests().size(), 1);
    EXPECT_EQ(app->destinations().stored().active, "Imgur");
    app->mainWindow()->close();
    app->finish();
    app.reset();

    app = startWith("Nowhere");
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0],
              "No upload destination is named \"Nowhere\"; there are: Imgur, Stand-in JSON "
              "host.\nUploads go to Imgur (current API).");
    EXPECT_EQ(app->destinations().effective().active, "Imgur");
    app->mainWindow()->close();
    app->finish();
}

// An uploader file handed over by a later start is added, not queued as a picture; one that would send in
// clear text to another machine is kept only when the user says so.
TEST_F(CustomDestination, AFileHandedOverIsAddedOnlyAsTheUserAllows) {
    QJsonObject plain{{"Name", "Far host"},
                      {"RequestURL", "http://upload.example/api"},
                      {"FileFormName", "file"},
                      {"URL", "{json:url}"}};
    const QString path = root.filePath("far.sxcu");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(plain).toJson());
    file.close();
    auto app = startApp();
    MainWindow *main = app->mainWindow();
    prompter.holdQuestions = true;
    const QByteArray buffer = copyDataBuffer(forwardText({path}));
    EXPECT_EQ(main->onInstanceMessage({main->windowTitle(), kMsgCopyData, kForwardId, buffer}), 1);
    EXPECT_EQ(main->driver().queueSize(), 0);
    ASSERT_EQ(prompter.heldQuestions.size(), 1u);
    EXPECT_TRUE(prompter.messages.last().contains("plain HTTP")) << prompter.messages.last().toStdString();
    std::exchange(prompter.heldQuestions, {}).front()(false);
    EXPECT_TRUE(app->destinations().stored().custom.isEmpty());
    EXPECT_FALSE(QFile::exists(root.filePath("data/Shotlyn/destinations.json")));

    EXPECT_EQ(main->onInstanceMessage({main->windowTitle(), kMsgCopyData, kForwardId, buffer}), 1);
    std::exchange(prompter.heldQuestions, {}).front()(true);
    ASSERT_EQ(prompter.heldQuestions.size(), 1u); // made active?
    std::exchange(prompter.heldQuestions, {}).front()(false);
    const DestinationSettings stored = app->destinations().stored();
    ASSERT_EQ(stored.custom.size(), 1);
    EXPECT_TRUE(stored.custom[0].toObject()["ShotlynAllowPlainHttp"].toBool());
    EXPECT_EQ(stored.active, "Imgur");
    main->close();
    app->finish();
}

} // namespace

#include "test_destination.moc"
