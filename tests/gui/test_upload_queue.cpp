// The upload queue in the real main window (offscreen), against the stand-in image host.
#include "AnonymousUploader.h"
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "ShotlynMain.h"
#include "xSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool WaitUntil(const std::function<bool()> &condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The upload names the host received, in order.
QStringList UploadedNames(const ImageHost &host) {
    QStringList names;
    for (const QJsonValue &r : host.Requests()) {
        const QJsonObject request = r.toObject();
        if (request["path"].toString() == "/2/upload.xml")
            names.append(request["query"].toObject()["name"].toString());
    }
    return names;
}

class UploadQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.IsRunning()) << host.Error().toStdString();
        config.apiUrl = host.BaseUrl();
        config.siteUrl = host.BaseUrl();
        config.anonKey = "0123456789abcdef0123456789abcdef";
        uploader = std::make_unique<TAnonymousUploader>(config);
        main = std::make_unique<TShotlynMain>(settings, prompter, *uploader, nullptr, "Shotlyn v3.1 - test",
                                              QUrl("http://127.0.0.1"), QStringList());
        main->show();
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    QString Picture(const QString &name, int width = 40, int height = 30, const char *format = nullptr) {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    bool Drained() {
        return WaitUntil([&] { return main->Driver().QueueSize() == 0 && !main->Driver().Uploading(); });
    }

    ImageHost host;
    ServiceConfig config;
    QTemporaryDir dir;
    TSettingsStore settings;
    RecordingPrompter prompter;
    std::unique_ptr<TAnonymousUploader> uploader;
    std::unique_ptr<TShotlynMain> main;
};

TEST_F(UploadQueue, SeveralFilesWidenTheWindowAndGoUpInOrder) {
    const QStringList files{Picture("one.png"), Picture("two.png"), Picture("three.png")};
    QList<int> widths;
    QList<int> rows;
    QObject::connect(&main->Driver(), &TUploadDriver::entryEnded, [&](const EntryResult &) {
        widths.append(main->width());
        rows.append(main->Driver().FilesList().rowCount());
    });
    main->Driver().AppendFiles(files);
    EXPECT_EQ(main->width(), 779);
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(WaitUntil([&] { return main->width() == 429; }));
    EXPECT_EQ(UploadedNames(host), (QStringList{"one.png_Shotlyn", "two.png_Shotlyn", "three.png_Shotlyn"}));
    EXPECT_EQ(rows, (QList<int>{2, 1, 0}));
    EXPECT_EQ(widths.last(), 429); // narrowed when the last one started
    EXPECT_EQ(main->StatusText(), "Picture sent!");
    EXPECT_TRUE(LastImage().Links.Original.startsWith(host.BaseUrl().toString()));
    EXPECT_TRUE(main->findChild<QToolButton *>("ButtonCopy")->isEnabled());
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    EXPECT_EQ(main->LastBitmap().Width(), 40);
}

TEST_F(UploadQueue, OneFileDoesNotWidenTheWindow) {
    int widthWhenDone = 0;
    QObject::connect(&main->Driver(), &TUploadDriver::entryEnded,
                     [&](const EntryResult &) { widthWhenDone = main->width(); });
    main->Driver().AppendFiles({Picture("single.png")});
    EXPECT_EQ(main->width(), 429);
    ASSERT_TRUE(Drained());
    EXPECT_EQ(widthWhenDone, 429);
}

TEST_F(UploadQueue, BitmapsAreConvertedAsTheQualitySettingSays) {
    const struct {
        int quality;
        const char *extension;
    } cases[] = {{0, ".png"}, {1, ".jpg"}, {2, ".jpg"}};
    for (const auto &c : cases) {
        settings.SetSettingInt("sQuality", c.quality);
        settings.SetSettingBool("sLowerSize", false);
        main->Driver().AppendFiles({Picture(QStringLiteral("shot%1.bmp").arg(c.quality), 40, 30, "BMP")});
        ASSERT_TRUE(Drained());
        EXPECT_TRUE(LastImage().Links.Original.endsWith(c.extension))
            << LastImage().Links.Original.toStdString();
    }
}

TEST_F(UploadQueue, BadEntriesAreReportedAndTheQueueGoesOn) {
    const QString missing = dir.filePath("gone.png");
    QFile gif(dir.filePath("anim.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    gif.close();
    QList<EntryResult> results;
    QObject::connect(&main->Driver(), &TUploadDriver::entryEnded,
                     [&](const EntryResult &r) { results.append(r); });
    main->Driver().AppendFiles({missing, gif.fileName(), Picture("fine.png")});
    ASSERT_TRUE(Drained());
    ASSERT_EQ(prompter.messages.size(), 2);
    EXPECT_EQ(prompter.messages[0], "File error: " + missing);
    EXPECT_TRUE(prompter.messages[1].contains(gif.fileName()));
    ASSERT_EQ(results.size(), 3);
    EXPECT_FALSE(results[0].uploaded);
    EXPECT_FALSE(results[1].uploaded);
    EXPECT_TRUE(results[2].uploaded);
    EXPECT_EQ(UploadedNames(host), QStringList{"fine.png_Shotlyn"});
    EXPECT_EQ(main->Driver().FilesList().rowCount(), 0);
}

TEST_F(UploadQueue, CancelEndsTheUploadAndEmptiesTheQueue) {
    ASSERT_TRUE(host.Configure({{"delay_ms", 30000}}));
    // The upload runs in a nested event loop, so the click comes from a timer inside it.
    QString statusAfterClick;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!main->Driver().Uploading() || !statusAfterClick.isEmpty())
            return;
        main->Driver().ButtonCancelClick();
        statusAfterClick = main->StatusText();
    });
    clicker.start(20);
    QDeadlineTimer deadline(20000);
    main->Driver().AppendFiles({Picture("a.png"), Picture("b.png"), Picture("c.png")});
    ASSERT_TRUE(WaitUntil([&] { return main->Driver().QueueSize() == 0 && !main->Driver().Uploading(); }));
    EXPECT_FALSE(deadline.hasExpired()); // ended well before the host would have answered
    EXPECT_EQ(statusAfterClick, "Aborting...");
    EXPECT_EQ(main->Driver().FilesList().rowCount(), 0);
    EXPECT_EQ(main->width(), 429);
    EXPECT_TRUE(UploadedNames(host).size() <= 1);
}

TEST_F(UploadQueue, ARejectedUploadIsAFailureWithTheServicesText) {
    ASSERT_TRUE(host.Configure({{"fail_status", 400}, {"fail_message", "Image format not supported"}}));
    LastImage() = {};
    QList<EntryResult> results;
    QObject::connect(&main->Driver(), &TUploadDriver::entryEnded,
                     [&](const EntryResult &r) { results.append(r); });
    main->Driver().AppendFiles({Picture("rejected.png")});
    ASSERT_TRUE(Drained());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].uploaded);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("Image format not supported"))
        << prompter.messages[0].toStdString();
    EXPECT_NE(main->StatusText(), "Picture sent!");
    EXPECT_TRUE(LastImage().Links.Original.isEmpty());
}

TEST_F(UploadQueue, AfterUploadTheLinkIsCopiedAndTheDrainRuleEndsTheLoop) {
    settings.SetSettingBool("settingsCopyClip", true);
    settings.SetSettingBool("settingsCloseApp", true);
    main->Driver().AppendFiles({Picture("copied.png")});
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failsafe.start(15000);
    EXPECT_EQ(QCoreApplication::exec(), 0); // ended by the drain rule, not by the failsafe
    EXPECT_EQ(QGuiApplication::clipboard()->text(), LastImage().Links.Original);
    EXPECT_FALSE(LastImage().Links.Original.isEmpty());
}

// Catches the links the program opens in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        QDesktopServices::setUrlHandler("http", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
    }
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    Q_INVOKABLE void Open(const QUrl &url) { opened.append(url.toString()); }
    QStringList opened;
};

TEST_F(UploadQueue, LaunchAfterUploadAndDeleteOpenTheirPages) {
    UrlRecorder browser;
    settings.SetSettingBool("settingsLaunch", true);
    main->Driver().AppendFiles({Picture("shown.png")});
    ASSERT_TRUE(Drained());
    const ImgurLinkData links = LastImage().Links;
    ASSERT_EQ(browser.opened, QStringList{links.Original});

    auto *deleteButton = main->findChild<QToolButton *>("ButtonDelete");
    ASSERT_NE(deleteButton, nullptr);
    ASSERT_TRUE(deleteButton->isEnabled());
    main->ButtonDeleteClick();
    EXPECT_EQ(browser.opened.last(), links.deletepage);
    EXPECT_FALSE(deleteButton->isEnabled());
    main->ButtonOpenURLClick();
    EXPECT_EQ(browser.opened.last(), links.Original);
}

// A message box runs its own event loop; driver ticks arriving then must not start the same entry again.
class SpinningPrompter : public RecordingPrompter {
public:
    void Message(const QString &text, Icon icon) override {
        RecordingPrompter::Message(text, icon);
        WaitUntil([] { return false; }, 100);
    }
};

TEST(UploadQueueReentry, ModalMessagesDoNotStartAnEntryTwice) {
    ImageHost host;
    ASSERT_TRUE(host.IsRunning());
    ServiceConfig config;
    config.apiUrl = config.siteUrl = host.BaseUrl();
    config.anonKey = "k";
    TAnonymousUploader uploader(config);
    TSettingsStore settings;
    SpinningPrompter prompter;
    TShotlynMain main(settings, prompter, uploader, nullptr, "t", QUrl("http://127.0.0.1"), {});
    QTemporaryDir dir;
    QImage image(10, 10, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("ok.png")));
    main.Driver().AppendFiles(
        {dir.filePath("missing1.png"), dir.filePath("ok.png"), dir.filePath("missing2.png")});
    ASSERT_TRUE(WaitUntil([&] { return main.Driver().QueueSize() == 0 && !main.Driver().Uploading(); }));
    EXPECT_EQ(prompter.messages.size(), 2);
    EXPECT_EQ(UploadedNames(host), QStringList{"ok.png_Shotlyn"});
}

} // namespace

#include "test_upload_queue.moc"
