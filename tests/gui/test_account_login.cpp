// The account as a user meets it, in-process on the offscreen platform: Login in the settings window opens
// the authorisation page (through a recording xdg-open), the PIN window takes the PIN, the account panel
// fills, albums are made and chosen, and the login, the album and the uploads into it survive a restart.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/MainWindow.h"
#include "app/ShotlynApp.h"
#include "decoration/ShadowLabel.h"
#include "service/AccountService.h"
#include "service/PinLoginWindow.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

template <typename F> bool runUntil(F condition, int ms = 20000) {
    const QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

PinLoginWindow *pinWindow() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *pin = qobject_cast<PinLoginWindow *>(w); pin && pin->isVisible())
            return pin;
    }
    return nullptr;
}

// Catches the links the main window opens in the browser (the login's pages too, while it lives).
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("http"); }
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url.toString()); }
    QStringList opened;
};

class AccountLogin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
        // The browser: an xdg-open that only notes the address it was given.
        QDir(root.path()).mkpath("bin");
        QFile opener(root.filePath("bin/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(root.filePath("bin")) + ':' + savedPath);
        qputenv("BROWSER", QFile::encodeName(root.filePath("bin/xdg-open")));
        // The account speaks the service's old API, and so do the uploads beside it here.
        qputenv("SHOTLYN_SERVICE", "v2");
    }
    void TearDown() override {
        qputenv("PATH", savedPath);
        qunsetenv("BROWSER");
        qunsetenv("SHOTLYN_SERVICE");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<ShotlynApp> startApp() {
        ServiceConfig config;
        config.siteUrl = QUrl("http://test");
        config.apiUrl = config.webUrl = host.baseUrl();
        config.anonKey = "k";
        config.consumerKey = "0123456789abcdef0123456789abcdef012345678";
        config.consumerSecret = "fedcba9876543210fedcba9876543210";
        auto app =
            std::make_unique<ShotlynApp>(QStringList(), false, config, root.filePath("program"), prompter);
        app->start();
        return app;
    }

    QStringList opened() const {
        QFile f(root.filePath("bin/opened.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }

    QString pinOnPage(const QString &address) const {
        const ImageHost::Reply page =
            host.send("GET", QUrl(address).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        return QRegularExpression("id=\"pin\">(\\d+)<").match(QString::fromUtf8(page.body)).captured(1);
    }

    static QString text(QWidget *window, const char *name) {
        return window->findChild<QLabel *>(name)->text();
    }

    static QString loginStatus(SettingsWindow *settings) {
        return settings->findChild<ShadowLabel *>("loginStatus")->text();
    }

    static void finish(ShotlynApp &app) {
        app.mainWindow()->close();
        app.finish();
    }

    // The PIN login through the settings window, as a user does it, and the account data that follow it.
    void logIn(ShotlynApp &app) {
        const qsizetype pages = opened().size();
        app.settingsWindow()->findChild<QPushButton *>("loginButton")->click();
        ASSERT_TRUE(runUntil([&] { return pinWindow() && opened().size() == pages + 1; }));
        QPointer<PinLoginWindow> window = pinWindow();
        window->setPin(pinOnPage(opened().last()));
        window->onOkClicked();
        ASSERT_TRUE(runUntil([&] { return !window && app.account()->callsInFlight() == 0; }));
        ASSERT_TRUE(app.settings().value(BoolSetting::LoggedIn));
    }

    static void logOut(ShotlynApp &app) {
        app.settingsWindow()->findChild<QPushButton *>("logoutButton")->click();
    }

    QString picture(const QString &name) const {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = root.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Sends one picture through the main window's queue; true when it went up.
    static bool uploadThroughQueue(ShotlynApp &app, const QString &file) {
        bool ended = false;
        bool uploaded = false;
        const QMetaObject::Connection watch = QObject::connect(
            &app.mainWindow()->driver(), &UploadDriver::entryEnded, [&](const EntryResult &r) {
                ended = true;
                uploaded = r.uploaded;
            });
        app.mainWindow()->driver().appendFiles({file});
        const bool done = runUntil([&] { return ended && app.account()->callsInFlight() == 0; });
        QObject::disconnect(watch);
        return done && uploaded;
    }

    qsizetype requestsTo(const QString &path) const {
        const QJsonArray all = host.requests();
        return std::count_if(all.begin(), all.end(),
                             [&](const QJsonValue &r) { return r.toObject()["path"].toString() == path; });
    }

    QJsonArray accountImages() const {
        return QJsonDocument::fromJson(host.send("GET", "/_control/account").body)
            .object()["images"]
            .toArray();
    }

    ImageHost host;
    QTemporaryDir root;
    QByteArray savedPath;
    RecordingPrompter prompter;
};

TEST_F(AccountLogin, PinLoginAlbumsAndRestart) {
    auto app = startApp();
    SettingsWindow *settings = app->settingsWindow();
    MainWindow *main = app->mainWindow();
    auto *albumBox = main->findChild<QComboBox *>("albumBox");
    EXPECT_FALSE(albumBox->isEnabled());
    EXPECT_EQ(loginStatus(settings), "Status: Authentication needed, press login");

    settings->findChild<QPushButton *>("loginButton")->click();
    ASSERT_TRUE(runUntil([&] { return pinWindow() && opened().size() == 1; }))
        << opened().join(' ').toStdString();
    QPointer<PinLoginWindow> window = pinWindow();
    EXPECT_EQ(window->windowTitle(), "Imgur Login");
    // The design's size, widened or lengthened where the font needs more room for the instructions.
    EXPECT_GE(window->width(), 237);
    EXPECT_GE(window->height(), 242);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    const QString pin = pinOnPage(opened().first());
    ASSERT_FALSE(pin.isEmpty()) << opened().first().toStdString();

    window->setPin(pin + "0");
    window->onOkClicked();
    ASSERT_TRUE(runUntil([&] { return !window->feedback().isEmpty(); }));
    EXPECT_TRUE(window && window->isVisible()); // another try is possible
    EXPECT_FALSE(app->settings().value(BoolSetting::LoggedIn));

    window->setPin(pin);
    window->onOkClicked();
    ASSERT_TRUE(runUntil([&] { return !window && app->account()->callsInFlight() == 0; }));
    EXPECT_EQ(loginStatus(settings), "Login successful");
    EXPECT_TRUE(settings->findChild<QPushButton *>("logoutButton")->isEnabled());
    EXPECT_TRUE(text(main, "accountLabel").contains("shotlyntester (free)"));
    EXPECT_EQ(text(main, "albumsLabel"), "0");
    EXPECT_TRUE(albumBox->isEnabled());
    EXPECT_EQ(albumBox->count(), 1);

    prompter.inputAnswer = "Holiday";
    main->findChild<QToolButton *>("newAlbumButton")->click();
    ASSERT_TRUE(runUntil([&] { return albumBox->currentText() == "Holiday"; }));
    EXPECT_TRUE(main->findChild<QToolButton *>("openAlbumButton")->isEnabled());
    finish(*app);
    app.reset();

    QFile saved(root.filePath("data/Shotlyn/settings.xml"));
    EXPECT_EQ(saved.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray xml = saved.readAll();
    EXPECT_TRUE(xml.contains("<sAuth>1</sAuth>"));
    EXPECT_TRUE(xml.contains("<sLastAlbum>Holiday</sLastAlbum>"));
    EXPECT_TRUE(xml.contains("<sLastAccountName>shotlyntester</sLastAccountName>"));

    // The next start shows the stored login and album at once, then asks the service.
    app = startApp();
    main = app->mainWindow();
    albumBox = main->findChild<QComboBox *>("albumBox");
    EXPECT_EQ(loginStatus(app->settingsWindow()), "Login successful");
    EXPECT_TRUE(text(main, "accountLabel").contains("shotlyntester (free)"));
    EXPECT_EQ(albumBox->currentText(), "Holiday");
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    EXPECT_EQ(albumBox->currentText(), "Holiday");
    EXPECT_EQ(text(main, "albumsLabel"), "1");

    // An upload of the queue goes into the account and the chosen album.
    const QString file = root.filePath("shot.png");
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(file));
    bool ended = false;
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &r) { ended = r.uploaded; });
    main->driver().appendFiles({file});
    ASSERT_TRUE(runUntil([&] { return ended && app->account()->callsInFlight() == 0; }))
        << prompter.messages.join('|').toStdString();
    const QJsonObject account = QJsonDocument::fromJson(host.send("GET", "/_control/account").body).object();
    const QJsonArray albums = account["albums"].toArray();
    ASSERT_EQ(albums.size(), 1);
    EXPECT_EQ(albums[0].toObject()["images"].toArray().size(), 1);
    EXPECT_EQ(text(main, "imagesLabel"), "1");

    // The Delete button removes the last upload from the account.
    auto *deleteButton = main->findChild<QToolButton *>("deleteButton");
    ASSERT_TRUE(deleteButton->isEnabled());
    deleteButton->click();
    ASSERT_TRUE(
        runUntil([&] { return app->account()->callsInFlight() == 0 && text(main, "imagesLabel") == "0"; }));
    EXPECT_TRUE(host.requests().last().toObject()["method"].toString() == "DELETE");
    finish(*app);
    app.reset();

    // shotlyn --upload uses the stored login and files into the last album.
    QTemporaryDir runtime;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_CONSUMER_KEY", "0123456789abcdef0123456789abcdef012345678");
    env.insert("SHOTLYN_CONSUMER_SECRET", "fedcba9876543210fedcba9876543210");
    cli.setProcessEnvironment(env);
    cli.start(SHOTLYN_BINARY, {"--upload", file});
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(cli.readAllStandardOutput().startsWith(host.baseUrl().toEncoded()));
    const QJsonObject after = QJsonDocument::fromJson(host.send("GET", "/_control/account").body).object();
    EXPECT_EQ(after["albums"].toArray()[0].toObject()["images"].toArray().size(), 1);
    EXPECT_EQ(after["images"].toArray().size(), 1);

    // Logout: the next upload is anonymous again.
    app = startApp();
    main = app->mainWindow();
    albumBox = main->findChild<QComboBox *>("albumBox");
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &r) { ended = r.uploaded; });
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    app->settingsWindow()->findChild<QPushButton *>("logoutButton")->click();
    EXPECT_EQ(loginStatus(app->settingsWindow()), "Status: Authentication needed, press login");
    EXPECT_FALSE(albumBox->isEnabled());
    EXPECT_FALSE(app->settings().value(StringSetting::AccessTokenSecret).isEmpty());
    ASSERT_TRUE(host.reset());
    ended = false;
    main->driver().appendFiles({file});
    ASSERT_TRUE(runUntil([&] { return ended; }));
    EXPECT_EQ(host.requests().last().toObject()["path"].toString(), "/2/upload.xml");
    finish(*app);
}

// Delete acts on the last picture only, the way it went up: a picture sent anonymously while logged out is
// deleted through its delete page, also once logged in again, and the account's picture before it stays.
TEST_F(AccountLogin, DeleteRemovesTheLastPictureTheWayItWentUp) {
    auto app = startApp();
    logIn(*app);
    ASSERT_TRUE(uploadThroughQueue(*app, picture("a.png")));
    const QString inAccount = app->mainWindow()->driver().lastUpload().hash;
    ASSERT_EQ(accountImages(), QJsonArray{inAccount});

    logOut(*app);
    ASSERT_TRUE(uploadThroughQueue(*app, picture("b.png")));
    const QString deletePage = app->mainWindow()->driver().lastUpload().links.deletePage;
    ASSERT_EQ(requestsTo("/2/upload.xml"), 1);
    logIn(*app);
    ASSERT_TRUE(host.reset());

    UrlRecorder browser; // from here on: the login opens its page through the shell's opener meanwhile
    auto *deleteButton = app->mainWindow()->findChild<QToolButton *>("deleteButton");
    ASSERT_TRUE(deleteButton->isEnabled());
    deleteButton->click();
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    EXPECT_EQ(browser.opened, QStringList{deletePage});
    EXPECT_TRUE(host.requests().isEmpty()) << QJsonDocument(host.requests()).toJson().toStdString();
    EXPECT_EQ(accountImages(), QJsonArray{inAccount});
    EXPECT_FALSE(deleteButton->isEnabled());
    finish(*app);
}

// The window follows what the account says happened: Delete stays for another try after a delete the service
// refused and goes with the picture; the account's controls go with the login.
TEST_F(AccountLogin, ControlsFollowTheAccount) {
    auto app = startApp();
    MainWindow *main = app->mainWindow();
    auto *deleteButton = main->findChild<QToolButton *>("deleteButton");
    auto *newAlbumButton = main->findChild<QToolButton *>("newAlbumButton");
    EXPECT_FALSE(newAlbumButton->isEnabled());
    logIn(*app);
    EXPECT_TRUE(newAlbumButton->isEnabled());
    ASSERT_TRUE(uploadThroughQueue(*app, picture("a.png")));
    ASSERT_TRUE(deleteButton->isEnabled());

    ASSERT_TRUE(host.configure({{"account_fail_status", 500}}));
    deleteButton->click();
    EXPECT_FALSE(deleteButton->isEnabled()); // while the request runs
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    EXPECT_TRUE(deleteButton->isEnabled());
    EXPECT_EQ(accountImages().size(), 1);

    ASSERT_TRUE(host.configure({{"account_fail_status", 0}}));
    deleteButton->click();
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    EXPECT_FALSE(deleteButton->isEnabled());
    EXPECT_EQ(text(main, "imagesLabel"), "0");
    EXPECT_TRUE(accountImages().isEmpty());

    logOut(*app);
    EXPECT_FALSE(newAlbumButton->isEnabled());
    EXPECT_FALSE(main->findChild<QComboBox *>("albumBox")->isEnabled());
    finish(*app);
}

// The album a question is about is the one chosen when it was asked, though the list changes while it waits.
TEST_F(AccountLogin, AnAlbumQuestionKeepsToItsAlbum) {
    auto app = startApp();
    logIn(*app);
    MainWindow *main = app->mainWindow();
    auto *albumBox = main->findChild<QComboBox *>("albumBox");
    for (const char *title : {"Holiday", "Work"}) {
        prompter.inputAnswer = title;
        main->findChild<QToolButton *>("newAlbumButton")->click();
        ASSERT_TRUE(runUntil([&] { return albumBox->currentText() == title; }));
    }
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    ASSERT_EQ(app->account()->albums().size(), 2);
    const QString holiday = app->account()->albums().at(0).id;
    const QString work = app->account()->albums().at(1).id;

    prompter.holdQuestions = true;
    main->findChild<QToolButton *>("deleteAlbumButton")->click();
    ASSERT_EQ(prompter.heldQuestions.size(), 1u);
    EXPECT_EQ(prompter.messages.last(), "Delete Work");
    app->account()->deleteAlbum(holiday); // the list is read again while the question waits
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    ASSERT_EQ(app->account()->albums().size(), 1);

    prompter.heldQuestions.front()(true);
    ASSERT_TRUE(runUntil([&] { return app->account()->callsInFlight() == 0; }));
    const QJsonObject account = QJsonDocument::fromJson(host.send("GET", "/_control/account").body).object();
    EXPECT_TRUE(account["albums"].toArray().isEmpty()) << QJsonDocument(account).toJson().toStdString();
    EXPECT_EQ(requestsTo("/2/account/albums/" + work), 1);
    finish(*app);
}

// A picture queued for the account never goes out anonymously: when the service refuses the login, the queue
// waits for a new login, then goes on into the account; a cancel drops what waits, unsent.
TEST_F(AccountLogin, PicturesForTheAccountWaitForTheLogin) {
    auto app = startApp();
    logIn(*app);
    UploadDriver &driver = app->mainWindow()->driver();
    auto *cancelButton = app->mainWindow()->findChild<QPushButton *>("cancelButton");
    ASSERT_TRUE(host.configure({{"account_fail_status", 401}}));
    prompter.confirmAnswer = false;
    driver.appendFiles({picture("a.png"), picture("b.png"), picture("c.png")});
    ASSERT_TRUE(runUntil([&] { return driver.waitingForLogin() || driver.queueSize() == 0; }));
    EXPECT_EQ(requestsTo("/2/upload.xml"), 0);
    ASSERT_TRUE(driver.waitingForLogin());
    EXPECT_TRUE(prompter.messages.contains("The Imgur login has expired. Log in again?"));
    EXPECT_EQ(driver.queueSize(), 3);
    EXPECT_EQ(driver.pendingList().rowCount(), 3);
    EXPECT_TRUE(cancelButton->isEnabled());
    EXPECT_FALSE(runUntil([&] { return requestsTo("/2/upload.xml") > 0; }, 500));

    ASSERT_TRUE(host.configure({{"account_fail_status", 0}}));
    logIn(*app);
    ASSERT_TRUE(runUntil([&] {
        return driver.queueSize() == 0 && !driver.uploading() && app->account()->callsInFlight() == 0;
    }));
    EXPECT_EQ(accountImages().size(), 3);
    EXPECT_FALSE(cancelButton->isEnabled());

    driver.appendFiles({picture("d.png")});
    logOut(*app); // before the queue has started it
    ASSERT_TRUE(runUntil([&] { return driver.waitingForLogin(); }));
    cancelButton->click();
    ASSERT_TRUE(runUntil([&] { return driver.queueSize() == 0; }));
    EXPECT_EQ(driver.pendingList().rowCount(), 0);
    EXPECT_FALSE(cancelButton->isEnabled());
    EXPECT_EQ(requestsTo("/2/upload.xml"), 0);
    EXPECT_EQ(accountImages().size(), 3);
    finish(*app);
}

// shotlyn --upload with the stored login: a picture the album does not take, or a login the service refuses,
// ends with a non-zero status and says why; nothing is asked and nothing goes out anonymously.
TEST_F(AccountLogin, CommandLineUploadReportsAccountFailures) {
    auto app = startApp();
    logIn(*app);
    app->settings().setValue(StringSetting::LastAlbum, "Gone");
    app->settings().setValue(StringSetting::LastAlbumId, "gone1"); // deleted on the web site meanwhile
    app->account()->restoreFromSettings();
    finish(*app);
    app.reset();

    QTemporaryDir runtime;
    const auto run = [&](const QStringList &files) {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
        env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
        env.insert("SHOTLYN_ANON_KEY", "k");
        env.insert("SHOTLYN_CONSUMER_KEY", "0123456789abcdef0123456789abcdef012345678");
        env.insert("SHOTLYN_CONSUMER_SECRET", "fedcba9876543210fedcba9876543210");
        cli.setProcessEnvironment(env);
        cli.start(SHOTLYN_BINARY, QStringList{"--upload"} + files);
        EXPECT_TRUE(cli.waitForFinished(30000));
        return std::make_pair(cli.exitCode(), QString::fromLocal8Bit(cli.readAllStandardError()));
    };

    const QString a = picture("a.png");
    const auto [unfiledStatus, unfiled] = run({a});
    EXPECT_EQ(unfiledStatus, 1);
    EXPECT_TRUE(unfiled.contains(a + ": uploaded, but not put into the album \"Gone\": Album not found"))
        << unfiled.toStdString();
    EXPECT_EQ(accountImages().size(), 1);

    ASSERT_TRUE(host.configure({{"account_fail_status", 401}}));
    const QString b = picture("b.png");
    const auto [refusedStatus, refused] = run({a, b});
    EXPECT_EQ(refusedStatus, 1);
    EXPECT_FALSE(refused.contains("?")) << refused.toStdString();
    EXPECT_EQ(refused.count("the login is no longer valid"), 2) << refused.toStdString();
    EXPECT_TRUE(refused.contains(b + ": not uploaded"));
    EXPECT_EQ(requestsTo("/2/upload.xml"), 0);
}

} // namespace

#include "test_account_login.moc"
