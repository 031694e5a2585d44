// The clipboard as a picture source, with another process (xclip) on the other side of the X11 clipboard.
#include "QtPrinters.h"
#include "capture/ClipboardInput.h"
#include "imaging/ImageCodecs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

// Lets gtest print a Bitmap in failure messages as its size only, instead of its raw bytes.
void PrintTo(const Bitmap &bitmap, std::ostream *os) {
    *os << bitmap.width() << " x " << bitmap.height() << " picture";
}

namespace {

// Polls for up to 10 seconds and runs the event loop in 20 ms slices in between, so clipboard
// events reach this process meanwhile; done() is asked once more at the end, so a condition that
// turns true at the deadline still passes.
bool waitFor(const std::function<bool()> &done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// xclip forks and its child owns the selection; the parent ends once the selection is taken.
void xclipIn(const QStringList &arguments, const QByteArray &input = {}) {
    QProcess xclip;
    xclip.start("xclip", QStringList{"-selection", "clipboard"} + arguments);
    ASSERT_TRUE(xclip.waitForStarted(5000));
    // Only the default, null argument skips writing; with "-i file" xclip reads the file instead,
    // and closing stdin ends its input either way.
    if (!input.isNull())
        xclip.write(input);
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

// Keeps the event loop running meanwhile, since this process may be the owner xclip asks.
QByteArray xclipOut(const QString &target) {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    EXPECT_TRUE(waitFor([&] { return xclip.state() == QProcess::NotRunning; }));
    return xclip.readAllStandardOutput();
}

// A picture with distinct pixels and every kind of transparency.
QByteArray translucentPng() {
    // Alpha is (x*40 + y*90) % 256: 0 at (0,0), fully transparent, and 88 at (6,4), where 240 +
    // 360 = 600 wraps; blue stays between 176 and 200.
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 36, y * 60, 200 - x * y, (x * 40 + y * 90) % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

Bitmap pattern(int width, int height) {
    Bitmap bitmap(width, height);
    // Every byte up to the stride is set, padding included, truncated to 8 bits: at y=1, i=40, 280
    // + 31 = 311 becomes 55.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < bitmap.stride(); ++i)
            bitmap.row(y)[i] = uint8_t(i * 7 + y * 31);
    return bitmap;
}

class ClipboardInput : public ::testing::Test {
protected:
    // Each test starts from a text clipboard, and told is cleared only after the watcher has seen
    // it, so just the test's own changes are recorded.
    void SetUp() override {
        connect(&watch);
        xclipIn({}, "start with text");
        ASSERT_TRUE(waitFor([&] { return !watch.pictureAvailable(); }));
        told.clear();
    }
    void connect(ClipboardWatcher *w) {
        // Records each reported state in order, so tests check both the sequence and the number of
        // changes.
        QObject::connect(w, &ClipboardWatcher::pictureAvailableChanged, [this](bool on) { told.append(on); });
    }

    QTemporaryDir dir;
    ClipboardWatcher watch;
    QList<bool> told;
};

TEST_F(ClipboardInput, WatchFollowsAPictureAndThenATextFromAnotherProcess) {
    const QByteArray png = translucentPng();
    const QString file = dir.filePath("pic.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
    out.close();

    xclipIn({"-t", "image/png", "-i", file});
    ASSERT_TRUE(waitFor([&] { return watch.pictureAvailable(); }));
    // Exactly one change, to available.
    EXPECT_EQ(told, QList<bool>{true});
    EXPECT_EQ(clipboardPicture(), decodePng(png)) << "transparency is laid onto white as the decoder does";
    const ClipboardPaste paste = takeClipboardPicture();
    EXPECT_EQ(paste.error, "");
    EXPECT_EQ(paste.picture, decodePng(png));

    xclipIn({}, "some text\n");
    ASSERT_TRUE(waitFor([&] { return !watch.pictureAvailable(); }));
    EXPECT_EQ(told, (QList<bool>{true, false}));
    EXPECT_EQ(clipboardPicture(), std::nullopt);
    // Once the picture has gone, a paste fails with "Clipboard error" and not with a decode error.
    EXPECT_EQ(takeClipboardPicture().error, "Clipboard error")
        << "the picture left since the paste was asked";
}

TEST_F(ClipboardInput, PicturesInFormatsThatCannotBePastedDoNotCount) {
    const QString file = dir.filePath("pic.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(translucentPng());
    out.close();
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
                           "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg>";
    // Each round first offers a PNG, so availability is on, then replaces it with the same SVG
    // bytes under the other type; availability must go off.
    for (const char *format : {"image/svg+xml", "image/x-unknown-kind"}) {
        SCOPED_TRACE(format);
        xclipIn({"-t", "image/png", "-i", file});
        ASSERT_TRUE(waitFor([&] { return watch.pictureAvailable(); }));
        xclipIn({"-t", format}, svg);
        EXPECT_TRUE(waitFor([&] { return !watch.pictureAvailable(); }));
        EXPECT_EQ(takeClipboardPicture().error, "Clipboard error");
    }
}

TEST_F(ClipboardInput, UnreadablePictureIsACaptureError) {
    // The type says PNG but the bytes are not a picture, so the watcher still reports a picture;
    // decoding then fails with "Capture Error" and an empty picture.
    xclipIn({"-t", "image/png"}, "not a picture");
    ASSERT_TRUE(waitFor([&] { return watch.pictureAvailable(); }));
    const ClipboardPaste paste = takeClipboardPicture();
    EXPECT_EQ(paste.error, "Capture Error");
    EXPECT_TRUE(paste.picture.isEmpty());
}

TEST_F(ClipboardInput, CopiedPictureReachesOtherProgramsAtFullSize) {
    const Bitmap picture = pattern(1000, 3);
    // This process now owns the clipboard; xclipOut keeps the event loop running so it can answer,
    // and equality shows all 1000 x 3 pixels arrive.
    copyPictureToClipboard(picture);
    EXPECT_TRUE(waitFor([&] { return watch.pictureAvailable(); })) << "our own copy enables pasting";
    EXPECT_EQ(decodePng(xclipOut("image/png")), picture);

    // A watcher made after the copy reports the picture from the start, without waiting for a
    // change.
    ClipboardWatcher later;
    EXPECT_TRUE(later.pictureAvailable()) << "a new watch starts from the clipboard's state";
}

} // namespace
