// The upload queue in the real main window (offscreen), against the stand-in image host.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/AnonymousUploader.h"
#include "app/DataFolders.h"
#include "app/LoginAwareUploader.h"
#include "app/MainWindow.h"
#include "imaging/BitmapImage.h"
#include "imaging/Resample.h"
#include "service/AccountService.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDropEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Pumps the event loop in slices of at most 20 ms until the condition holds, and returns false
// once ms milliseconds pass without it. The condition is checked before any events are processed,
// so a condition that is already true returns at once.
bool waitUntil(const std::function<bool()> &condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The upload names the host received, in order.
QStringList uploadedNames(const ImageHost &host) {
    QStringList names;
    // Only requests to the upload path count. Any other request the host logged is skipped, so the
    // list holds one name per upload, in arrival order.
    for (const QJsonValue &r : host.requests()) {
        const QJsonObject request = r.toObject();
        if (request["path"].toString() == "/2/upload.xml")
            names.append(request["query"].toObject()["name"].toString());
    }
    return names;
}

// Each test gets its own host, temporary folder, settings, recording prompter and a shown main
// window whose uploader points at that host.
class UploadQueue : public ::testing::Test {
protected:
    // An ASSERT inside SetUp stops the test before it runs, so no test talks to a host that failed
    // to start.
    void SetUp() override {
        ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
        // Both the API and the site address point at the host, so uploads go there and the links
        // returned are built from its address.
        config.apiUrl = host.baseUrl();
        config.siteUrl = host.baseUrl();
        config.anonKey = "0123456789abcdef0123456789abcdef";
        uploader = std::make_unique<AnonymousUploader>(config);
        // The window is given a reference to the uploader, so the uploader must outlive it; see
        // the member order below.
        main = std::make_unique<MainWindow>(settings, folders, prompter, *uploader, nullptr,
                                            "Shotlyn v3.1 - test", QUrl("http://127.0.0.1"), QStringList());
        main->show();
    }
    // Clears the clipboard so a link or image copied in one test cannot satisfy a clipboard check,
    // or enable the paste button, in the next.
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // Writes a solid colour picture into the temporary folder. A null format lets QImage choose
    // the format from the file's suffix. EXPECT is used instead of ASSERT because ASSERT cannot be
    // used in a function that returns a value.
    QString picture(const QString &name, int width = 40, int height = 30, const char *format = nullptr) {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    bool drained() {
        // Drained means both that no entry is waiting and that none is in progress; waitUntil's 15
        // second default bounds the wait.
        return waitUntil([&] { return main->driver().queueSize() == 0 && !main->driver().uploading(); });
    }

    ImageHost host;
    ServiceConfig config;
    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
    DataFolders folders; // none: nothing here stores a capture
    SettingsStore settings;
    // Collects every message shown; tests treat an empty list as no error reported.
    RecordingPrompter prompter;
    // Declared before main, so it is destroyed after the window that holds a reference to it.
    std::unique_ptr<AnonymousUploader> uploader;
    std::unique_ptr<MainWindow> main;
};

TEST_F(UploadQueue, SeveralFilesWidenTheWindowAndGoUpInOrder) {
    // Three distinct files, so each upload can be matched to its name on the host.
    const QStringList files{picture("one.png"), picture("two.png"), picture("three.png")};
    QList<int> widths;
    QList<int> rows;
    // Samples the width and the pending list at the end of each entry; rows {2, 1, 0} means one
    // row leaves the list per finished entry.
    QObject::connect(&main->driver(), &UploadDriver::entryEnded, [&](const EntryResult &) {
        widths.append(main->width());
        rows.append(main->driver().pendingList().rowCount());
    });
    main->driver().appendFiles(files);
    // Checked straight after appendFiles, before any event is processed, so the window widens
    // synchronously when more than one file is queued.
    EXPECT_EQ(main->width(), 779);
    ASSERT_TRUE(drained());
    // The narrowing is waited for separately because it may land after the queue has drained.
    ASSERT_TRUE(waitUntil([&] { return main->width() == 429; }));
    EXPECT_EQ(uploadedNames(host), (QStringList{"one.png_Shotlyn", "two.png_Shotlyn", "three.png_Shotlyn"}));
    EXPECT_EQ(rows, (QList<int>{2, 1, 0}));
    EXPECT_EQ(widths.last(), 429); // narrowed when the last one started
    EXPECT_EQ(main->statusText(), "Picture sent!");
    EXPECT_TRUE(main->driver().lastUpload().links.direct.startsWith(host.baseUrl().toString()));
    // A successful upload enables Copy.
    EXPECT_TRUE(main->findChild<QToolButton *>("copyButton")->isEnabled());
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
    // The last picture may be set after the queue drains, so it is waited for; its width of 40
    // matches picture()'s default.
    ASSERT_TRUE(waitUntil([&] { return !main->lastPicture().isEmpty(); }));
    EXPECT_EQ(main->lastPicture().pixels()->width(), 40);
}

// Each record carries the label of its picture's source: a paste its own, and files the label of the last
// capture command before them (none before the first).
TEST_F(UploadQueue, RecordsCarryTheLabelOfTheCaptureCommandBeforeThem) {
    QStringList labels;
    // Replaces the record hook to keep only its third argument, the source label.
    main->driver().recordUpload = [&labels](const QString &, const QString &, const QString &label) {
        labels << label;
    };
    main->findChild<QPushButton *>("uploadToggle")->setChecked(true);
    // Sends a synthetic drop straight to the window. The cast is needed because QWidget::event is
    // protected, while QObject::event is public.
    const auto drop = [&](const QString &file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDropEvent event(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject *>(main.get())->event(&event);
    };
    // Dropped before any capture command has run, so it should record an empty label.
    drop(picture("before.png"));
    ASSERT_TRUE(drained());
    QImage pasted(20, 10, QImage::Format_RGB32);
    pasted.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(pasted);
    // The paste button is enabled only after the window notices the new clipboard image, which
    // happens in the event loop, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return main->findChild<QPushButton *>("pasteButton")->isEnabled(); }));
    main->run(Command::Paste);
    // Two labels means the dropped file and the pasted picture have both been recorded.
    ASSERT_TRUE(waitUntil([&] { return labels.size() == 2; })) << prompter.messages.join('|').toStdString();
    drop(picture("after.png"));
    ASSERT_TRUE(waitUntil([&] { return labels.size() == 3; }));
    // after.png carries "(clipboard)" because the paste was the last capture command before it.
    EXPECT_EQ(labels, (QStringList{"", "(clipboard)", "(clipboard)"}));
}

TEST_F(UploadQueue, OneFileDoesNotWidenTheWindow) {
    int widthWhenDone = 0;
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &) { widthWhenDone = main->width(); });
    main->driver().appendFiles({picture("single.png")});
    // A single file leaves the window at its normal width, both right after queuing and when the
    // entry ends.
    EXPECT_EQ(main->width(), 429);
    ASSERT_TRUE(drained());
    EXPECT_EQ(widthWhenDone, 429);
}

TEST_F(UploadQueue, BitmapsAreConvertedAsTheQualitySettingSays) {
    const struct {
        int quality;
        const char *extension;
    } cases[] = {{0, ".png"}, {1, ".jpg"}, {2, ".jpg"}};
    for (const auto &c : cases) {
        settings.setValue(IntSetting::UploadQuality, c.quality);
        // Set on every pass, so each case checks only the effect of the quality setting.
        settings.setValue(BoolSetting::LowerSize, false);
        // Each case gets its own file name, so each pass uploads a new bitmap.
        main->driver().appendFiles({picture(QStringLiteral("shot%1.bmp").arg(c.quality), 40, 30, "BMP")});
        ASSERT_TRUE(drained());
        const QString direct = main->driver().lastUpload().links.direct;
        EXPECT_TRUE(direct.endsWith(c.extension)) << direct.toStdString();
    }
}

TEST_F(UploadQueue, BadEntriesAreReportedAndTheQueueGoesOn) {
    // The name holds a newline; the expected message below shows it written as a backslash and n,
    // which keeps the message on one line.
    const QString missing = dir.filePath("gone\nsecond line.png");
    QFile gif(dir.filePath("anim.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    // Bytes that the program identifies as a GIF picture, as the second expected message shows.
    gif.write("GIF89a\x01\x00\x01\x00\x00\x00\x00;");
    gif.close();
    // Small enough to go up as it is, with its preview decoded in the background: it must be read whole
    // first.
    QFile cut(picture("cut.png"));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // Cutting 30 bytes off the end leaves a PNG whose data is incomplete.
    ASSERT_TRUE(cut.resize(cut.size() - 30));
    cut.close();
    QList<EntryResult> results;
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &r) { results.append(r); });
    // The bad entries come first and the good one last, so the last result proves the queue kept
    // going after three failures.
    main->driver().appendFiles({missing, gif.fileName(), cut.fileName(), picture("fine.png")});
    ASSERT_TRUE(drained());
    // One message for each bad entry and none for the good one.
    ASSERT_EQ(prompter.messages.size(), 3);
    // The reason follows the name, and the name stays on one line.
    EXPECT_EQ(prompter.messages[0],
              "File error: " + dir.filePath("gone\\nsecond line.png") + " (the file does not exist)");
    EXPECT_EQ(prompter.messages[1],
              "Cannot read the picture " + gif.fileName() +
                  ": the file is a GIF picture; only PNG, JPEG and BMP pictures can be sent");
    EXPECT_TRUE(
        prompter.messages[2].startsWith("Cannot read the picture " + cut.fileName() + ": The PNG picture"))
        << prompter.messages[2].toStdString();
    // entryEnded fires once per entry, failures included.
    ASSERT_EQ(results.size(), 4);
    EXPECT_FALSE(results[0].uploaded);
    EXPECT_FALSE(results[1].uploaded);
    EXPECT_FALSE(results[2].uploaded);
    EXPECT_TRUE(results[3].uploaded);
    EXPECT_EQ(uploadedNames(host), QStringList{"fine.png_Shotlyn"});
    EXPECT_EQ(main->driver().pendingList().rowCount(), 0);
}

TEST_F(UploadQueue, CancelEndsTheUploadAndEmptiesTheQueue) {
    // The host holds each answer for 30 seconds, far longer than the test waits.
    ASSERT_TRUE(host.configure({{"delay_ms", 30000}}));
    // The click comes from a timer, as a user's click comes from the event loop while the upload runs.
    QString statusAfterClick;
    QTimer clicker;
    // Fires every 20 ms. The guard makes the cancel happen exactly once, and only while an upload
    // is running; the status is read right after cancelling.
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        if (!main->driver().uploading() || !statusAfterClick.isEmpty())
            return;
        main->driver().cancelUpload();
        statusAfterClick = main->statusText();
    });
    clicker.start(20);
    // Started before the files are queued; finishing inside its 20 seconds, less than the host's
    // delay, shows that cancelling cut the wait short.
    QDeadlineTimer deadline(20000);
    main->driver().appendFiles({picture("a.png"), picture("b.png"), picture("c.png")});
    ASSERT_TRUE(waitUntil([&] { return main->driver().queueSize() == 0 && !main->driver().uploading(); }));
    EXPECT_FALSE(deadline.hasExpired()); // ended well before the host would have answered
    EXPECT_EQ(statusAfterClick, "Aborting...");
    EXPECT_EQ(main->driver().pendingList().rowCount(), 0);
    EXPECT_EQ(main->width(), 429);
    // At most one name, because the first upload may reach the host before the cancel.
    EXPECT_TRUE(uploadedNames(host).size() <= 1);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString(); // not an error
}

TEST_F(UploadQueue, AMaintenanceNoticeIsShown) {
    // The host answers every upload with its maintenance notice.
    ASSERT_TRUE(host.configure({{"maintenance", true}}));
    QList<EntryResult> results;
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &r) { results.append(r); });
    main->driver().appendFiles({picture("later.png")});
    ASSERT_TRUE(drained());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].uploaded);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("down for scheduled maintenance"))
        << prompter.messages[0].toStdString();
    // The notice is shown both as a message and as the status line.
    EXPECT_EQ(main->statusText(), prompter.messages[0]);
}

// The last picture stays the one that went up: Copy still copies its link.
TEST_F(UploadQueue, ARejectedUploadIsAFailureWithTheServicesText) {
    // A good upload first, so there is a last upload for the rejected one to leave untouched.
    main->driver().appendFiles({picture("sent.png")});
    ASSERT_TRUE(drained());
    const QString sent = main->driver().lastUpload().links.direct;
    ASSERT_FALSE(sent.isEmpty());
    // From here on the host rejects uploads with status 400 and the given text, which the message
    // must contain.
    ASSERT_TRUE(host.configure({{"fail_status", 400}, {"fail_message", "Image format not supported"}}));
    QList<EntryResult> results;
    QObject::connect(&main->driver(), &UploadDriver::entryEnded,
                     [&](const EntryResult &r) { results.append(r); });
    main->driver().appendFiles({picture("rejected.png")});
    ASSERT_TRUE(drained());
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].uploaded);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("Image format not supported"))
        << prompter.messages[0].toStdString();
    EXPECT_NE(main->statusText(), "Picture sent!");
    // A failed entry does not replace the last upload, so the Copy button still copies the earlier
    // link.
    EXPECT_EQ(main->driver().lastUpload().links.direct, sent);
    main->findChild<QToolButton *>("copyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sent);
}

TEST_F(UploadQueue, AfterUploadTheLinkIsCopiedAndTheDrainRuleEndsTheLoop) {
    settings.setValue(BoolSetting::CopyLinkToClipboard, true);
    // With this setting the application leaves its event loop once the queue is empty.
    settings.setValue(BoolSetting::CloseWhenQueueEmpty, true);
    // Queued before exec, so the whole upload runs inside the application's own event loop.
    main->driver().appendFiles({picture("copied.png")});
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // Exits with code 1 if the drain rule has not ended the loop within 15 seconds; exec returns
    // the code given to exit.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failsafe.start(15000);
    EXPECT_EQ(QCoreApplication::exec(), 0); // ended by the drain rule, not by the failsafe
    EXPECT_EQ(QGuiApplication::clipboard()->text(), main->driver().lastUpload().links.direct);
    EXPECT_FALSE(main->driver().lastUpload().links.direct.isEmpty());
}

// The preview never holds an upload back: a JPEG is decoded only to the preview's size before it goes up, a
// PNG is decoded while it goes up; "copy image" still copies the whole picture. A timer looks at the window
// while the upload runs.
TEST_F(UploadQueue, PreviewsAreMadeWithoutHoldingTheUploadBack) {
    // A 1.5 second delay keeps each upload running long enough for the probe to sample it.
    ASSERT_TRUE(host.configure({{"delay_ms", 1500}}));
    auto *preview = main->findChild<QLabel *>("preview");
    ASSERT_NE(preview, nullptr);
    struct Sample {
        qint64 key;
        QSize size;
    };
    QList<Sample> whileUploading;
    QTimer probe;
    // Records the preview's cache key and size every 20 ms, but only while an upload is running.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (main->driver().uploading())
            whileUploading.append({preview->pixmap().cacheKey(), preview->pixmap().size()});
    });
    probe.start(20);

    // The key of whatever the preview shows before any picture, used to tell whether a new preview
    // appeared.
    const qint64 backgroundKey = preview->pixmap().cacheKey();
    main->driver().appendFiles({picture("photo.jpg", 1600, 1200, "JPEG")});
    ASSERT_TRUE(drained());
    ASSERT_FALSE(whileUploading.isEmpty());
    EXPECT_NE(whileUploading.first().key, backgroundKey); // shown before the upload began
    // 1600x1200 fitted into 428x306: height limits, 306/1200 = 0.255, giving 408x306.
    EXPECT_EQ(whileUploading.first().size, QSize(408, 306));
    main->onCopyImageClicked();
    // Copying the image puts the full 1600x1200 picture on the clipboard, not the preview.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1600, 1200));

    // The key of the JPEG's preview, so the first sample that differs from it must be the PNG's.
    const qint64 jpegKey = preview->pixmap().cacheKey();
    whileUploading.clear();
    QImage stripes(1200, 900, QImage::Format_RGB888); // fine detail, which a second filter pass would soften
    // Bands three pixels wide and five high that alternate colour, giving detail that any extra
    // smoothing would change.
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixelColor(x, y, (x / 3 + y / 5) % 2 ? QColor(250, 240, 10) : QColor(10, 20, 90));
    ASSERT_TRUE(stripes.save(dir.filePath("screen.png")));
    main->driver().appendFiles({dir.filePath("screen.png")});
    ASSERT_TRUE(drained());
    ASSERT_FALSE(whileUploading.isEmpty());
    // The first sample taken during the PNG upload that no longer shows the JPEG's preview.
    const auto shown = std::find_if(whileUploading.begin(), whileUploading.end(),
                                    [&](const Sample &sample) { return sample.key != jpegKey; });
    ASSERT_NE(shown, whileUploading.end()) << "the PNG's preview did not show while it was being sent";
    // 1200x900 fitted into 428x306: 306/900 = 0.34 against 428/1200 ≈ 0.357, so height limits
    // again, giving 408x306.
    EXPECT_EQ(shown->size, QSize(408, 306));
    const std::shared_ptr<const Bitmap> whole = main->lastPicture().pixels();
    EXPECT_EQ(whole->width(), 1200);
    Bitmap once; // the preview is the picture scaled once, not scaled and then filtered again
    // A single resizeToFit of the whole picture, compared pixel by pixel below.
    resizeToFit(*whole, once, 428, 306);
    // Both sides are converted to RGB32, so only the pixels are compared, not the formats.
    EXPECT_EQ(preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              imageFromBitmap(once).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(uploadedNames(host), (QStringList{"photo.jpg_Shotlyn", "screen.png_Shotlyn"}));
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
}

// Cancel at each stage of an upload, as a click comes: from the event loop. The entry ends unsent and without
// an error message, the queue is emptied, and the next picture goes up as usual.
TEST_F(UploadQueue, CancelAtEveryStageEndsTheQueueCleanly) {
    using Stage = UploadDriver::Stage;
    // Wraps the fixture's anonymous uploader in a login-aware one and replaces the window with one
    // that uses it; assigning to main destroys the fixture's window first.
    AccountService account(config, settings, prompter);
    LoginAwareUploader loginAware(*uploader, account);
    main = std::make_unique<MainWindow>(settings, folders, prompter, loginAware, nullptr, "t",
                                        QUrl("http://127.0.0.1"), QStringList());
    main->show();
    // Keeps the big picture at full size, so its upload body stays large.
    settings.setValue(BoolSetting::LowerSize, false);
    // The window's progress bar; each case's moment reads its value and maximum.
    auto *bar = main->findChild<QProgressBar *>();
    auto *cancelButton = main->findChild<QPushButton *>("cancelButton");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cancelButton, nullptr);
    // Noise does not compress: the body is large enough to go out in several pieces.
    QImage noise(1800, 1800, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    ASSERT_TRUE(noise.save(dir.filePath("big.png")));

    const struct {
        const char *name;
        Stage stage;
        // Whether the moment has come, given the progress bar's value and maximum.
        std::function<bool(int, int)> moment;
        int delayMs;
    } cases[] = {
        {"before sending", Stage::Prepared, [](int, int) { return true; }, 0},
        {"while the body is sent", Stage::Sending, [](int v, int m) { return v > 0 && v < m; }, 0},
        {"waiting for the answer", Stage::Sending, [](int v, int m) { return m > 0 && v == m; }, 30000},
        {"waiting for a login", Stage::WaitingForLogin, [](int, int) { return true; }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left on the host, such as its logged requests and
        // configuration, before this case's delay is set.
        ASSERT_TRUE(host.reset());
        ASSERT_TRUE(host.configure({{"delay_ms", c.delayMs}}));
        prompter.messages.clear();
        // Resets the bar so its values from the previous case cannot trigger this case's moment.
        bar->reset();
        std::optional<Stage> cancelledIn;
        // Clicks Cancel once, the first time the driver is in the case's stage and the moment has
        // come, and records the stage it was in.
        const auto cancelWhenDue = [&] {
            if (!cancelledIn && main->driver().stage() == c.stage && c.moment(bar->value(), bar->maximum())) {
                cancelledIn = main->driver().stage();
                cancelButton->click();
            }
        };
        // Queued through the cancel button's context, so the click arrives later from the event
        // loop rather than inside the signal's emitter. It is tried on each stage change and each
        // progress step.
        const QMetaObject::Connection onStage = QObject::connect(
            &main->driver(), &UploadDriver::stageChanged, cancelButton, cancelWhenDue, Qt::QueuedConnection);
        const QMetaObject::Connection onProgress = QObject::connect(
            bar, &QProgressBar::valueChanged, cancelButton, cancelWhenDue, Qt::QueuedConnection);
        QList<EntryResult> results;
        const QMetaObject::Connection onEnd = QObject::connect(
            &main->driver(), &UploadDriver::entryEnded, [&](const EntryResult &r) { results.append(r); });

        // Only the login case queues the entries while logged in; see the comments on the two
        // setValue calls.
        const bool forAccount = c.stage == Stage::WaitingForLogin;
        settings.setValue(BoolSetting::LoggedIn, forAccount); // queued for the account ...
        main->driver().appendFiles({dir.filePath("big.png"), picture("second.png")});
        settings.setValue(BoolSetting::LoggedIn, false); // ... and the login ends before it goes
        const QDeadlineTimer deadline(20000);
        // Waits for Idle rather than for uploading() to be false, so a queue stalled in any stage
        // counts as not done.
        ASSERT_TRUE(waitUntil(
            [&] { return main->driver().queueSize() == 0 && main->driver().stage() == Stage::Idle; }));
        EXPECT_FALSE(deadline.hasExpired());
        // Both cancel triggers are removed before next.png is queued, so it is not cancelled too;
        // the result hook stays connected to see its result.
        QObject::disconnect(onStage);
        QObject::disconnect(onProgress);
        // Proves the cancel really came in the intended stage.
        EXPECT_EQ(cancelledIn, c.stage);
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('|').toStdString();
        EXPECT_EQ(main->driver().pendingList().rowCount(), 0);
        // Cancel is disabled once nothing is in progress.
        EXPECT_FALSE(cancelButton->isEnabled());
        EXPECT_TRUE(
            std::none_of(results.begin(), results.end(), [](const EntryResult &r) { return r.uploaded; }));
        // The second file must never reach the host, because cancelling empties the queue.
        EXPECT_FALSE(uploadedNames(host).contains("second.png_Shotlyn"));

        // No delay, so next.png shows the queue works as usual after the cancel.
        ASSERT_TRUE(host.configure({{"delay_ms", 0}}));
        main->driver().appendFiles({picture("next.png")});
        ASSERT_TRUE(drained());
        QObject::disconnect(onEnd);
        ASSERT_FALSE(results.isEmpty());
        EXPECT_TRUE(results.last().uploaded);
        EXPECT_EQ(results.last().path, dir.filePath("next.png"));
        EXPECT_EQ(main->statusText(), "Picture sent!");
    }
    // Destroys the window here, before the local account and login-aware uploader it refers to go
    // out of scope.
    main.reset();
}

// Catches the links the program opens in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Registers this object for http and https links, so QDesktopServices::openUrl calls open
    // instead of starting a browser.
    UrlRecorder() {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    // Removes both handlers, so links opened after this object is gone no longer reach it.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
    // Q_INVOKABLE because QDesktopServices calls the handler by its name through the meta-object
    // system.
    Q_INVOKABLE void open(const QUrl &url) { opened.append(url.toString()); }
    QStringList opened;
};

TEST_F(UploadQueue, LaunchAfterUploadAndDeleteOpenTheirPages) {
    UrlRecorder browser;
    // With this setting, a finished upload opens its direct link.
    settings.setValue(BoolSetting::OpenLinkInBrowser, true);
    main->driver().appendFiles({picture("shown.png")});
    ASSERT_TRUE(drained());
    const ImageLinks links = main->driver().lastUpload().links;
    // Exactly one page opened, the direct link.
    ASSERT_EQ(browser.opened, QStringList{links.direct});

    auto *deleteButton = main->findChild<QToolButton *>("deleteButton");
    ASSERT_NE(deleteButton, nullptr);
    ASSERT_TRUE(deleteButton->isEnabled());
    // Delete opens the delete page and then disables its button.
    main->onDeleteClicked();
    EXPECT_EQ(browser.opened.last(), links.deletePage);
    EXPECT_FALSE(deleteButton->isEnabled());
    // Opening the link again uses the same direct link.
    main->onOpenLinkClicked();
    EXPECT_EQ(browser.opened.last(), links.direct);
}

// A message box runs its own event loop; driver ticks arriving then must not start the same entry again.
class SpinningPrompter : public RecordingPrompter {
public:
    // Records the message, then runs the event loop for 100 ms, as a modal box's own loop would.
    // Any driver tick queued during that time is handled inside the call.
    void message(const QString &text, Icon icon) override {
        RecordingPrompter::message(text, icon);
        waitUntil([] { return false; }, 100);
    }
};

// Two missing files around a good one. Exactly two messages and one upload show that no entry was
// started twice while a message was running its loop.
TEST(UploadQueueReentry, ModalMessagesDoNotStartAnEntryTwice) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning());
    ServiceConfig config;
    config.apiUrl = config.siteUrl = host.baseUrl();
    config.anonKey = "k";
    AnonymousUploader uploader(config);
    SettingsStore settings;
    const DataFolders folders;
    SpinningPrompter prompter;
    // The window is not shown here; only the queue's behaviour is checked.
    MainWindow main(settings, folders, prompter, uploader, nullptr, "t", QUrl("http://127.0.0.1"), {});
    QTemporaryDir dir;
    QImage image(10, 10, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("ok.png")));
    main.driver().appendFiles(
        {dir.filePath("missing1.png"), dir.filePath("ok.png"), dir.filePath("missing2.png")});
    ASSERT_TRUE(waitUntil([&] { return main.driver().queueSize() == 0 && !main.driver().uploading(); }));
    EXPECT_EQ(prompter.messages.size(), 2);
    EXPECT_EQ(uploadedNames(host), QStringList{"ok.png_Shotlyn"});
}

// Messages about an entry are shown without a modal loop: the queue waits until the box is closed, then goes
// on with the next picture.
class LaterPrompter : public RecordingPrompter {
public:
    // Records the message but keeps the closed callback instead of calling it, so the box stays
    // open until the test calls it.
    void notify(const QString &text, Icon icon, std::function<void()> closed) override {
        message(text, icon);
        open.push_back(std::move(closed));
    }
    std::vector<std::function<void()>> open;
};

TEST(UploadQueueMessages, TheQueueGoesOnOnceTheMessageIsClosed) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning());
    ServiceConfig config;
    config.apiUrl = config.siteUrl = host.baseUrl();
    config.anonKey = "k";
    AnonymousUploader uploader(config);
    SettingsStore settings;
    LaterPrompter prompter;
    const DataFolders folders;
    MainWindow main(settings, folders, prompter, uploader, nullptr, "t", QUrl("http://127.0.0.1"), {});
    QTemporaryDir dir;
    QImage image(10, 10, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("ok.png")));
    main.driver().appendFiles({dir.filePath("missing.png"), dir.filePath("ok.png")});
    // The first entry's message is open and its callback is held.
    ASSERT_TRUE(waitUntil([&] { return prompter.open.size() == 1; }));
    // For 300 ms the queue neither empties nor starts an upload, so it really is waiting for the
    // box to close.
    EXPECT_FALSE(waitUntil([&] { return main.driver().queueSize() == 0 || main.driver().uploading(); }, 300));
    EXPECT_TRUE(uploadedNames(host).isEmpty());
    // std::exchange empties open before the callback runs, so any notify the callback triggers
    // pushes into a fresh vector, not the one being called from.
    std::exchange(prompter.open, {}).front()();
    ASSERT_TRUE(waitUntil([&] { return main.driver().queueSize() == 0 && !main.driver().uploading(); }));
    EXPECT_EQ(uploadedNames(host), QStringList{"ok.png_Shotlyn"});
    // Only the missing file produced a message; the good file went up without one.
    EXPECT_EQ(prompter.messages.size(), 1);
}

} // namespace

#include "test_upload_queue.moc"
