// Area captures of the real program under a window manager, with or without a compositing manager
// (SHOTLYN_TEST_COMPOSITOR: "none", "plain" or "fade"): the picture holds exactly the desktop's pixels and
// nothing of Shotlyn, the overlay covers the whole screen past the window manager, and Shotlyn's window comes
// back where it was.
#include "ImageHost.h"
#include "ProgramWorld.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <utility>

namespace {

// The backdrop's colour at a point of the screen: every pixel tells where it came from.
QRgb patternAt(int x, int y) {
    return qRgb(x % 256, y % 256, ((x / 256) * 32 + (y / 256) * 8 + 16) % 256);
}

// A second process shows the pattern over the whole screen, below everything mapped after it.
int runBackdrop(int argc, char **argv) {
    QApplication app(argc, argv);
    const QRect screen = app.primaryScreen()->geometry();
    QImage pattern(screen.size(), QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(pattern.scanLine(y));
        for (int x = 0; x < pattern.width(); ++x)
            line[x] = patternAt(x, y);
    }
    struct Backdrop : QWidget {
        QImage picture;
        void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, picture); }
    } backdrop;
    backdrop.picture = pattern;
    backdrop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    backdrop.setWindowTitle("Backdrop");
    backdrop.setGeometry(screen);
    backdrop.show();
    return app.exec();
}

bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The geometry xdotool reports for the first visible window whose name matches.
QRect windowGeometry(const QString &name) {
    const QString out =
        runTool("xdotool", {"search", "--onlyvisible", "--name", name, "getwindowgeometry", "--shell"});
    const auto value = [&](const char *key) {
        const QRegularExpressionMatch m =
            QRegularExpression(QString("^%1=(-?\\d+)$").arg(key), QRegularExpression::MultilineOption)
                .match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

bool visible(const QString &name) {
    return xdotool({"search", "--onlyvisible", "--name", name});
}

class DesktopCapture : public ::testing::Test {
protected:
    void SetUp() override {
        const QByteArray compositor = qgetenv("SHOTLYN_TEST_COMPOSITOR");
        if (compositor == "plain" || compositor == "fade") {
            m_compositor.start("xcompmgr", compositor == "fade" ? QStringList{"-f"} : QStringList{});
            ASSERT_TRUE(m_compositor.waitForStarted());
            ASSERT_TRUE(waitFor([] { return runTool("xprop", {"-root", "_NET_SUPPORTED"}).size() > 0; }));
        }
        m_backdrop.start(QFile::symLinkTarget("/proc/self/exe"), {"--backdrop"});
        ASSERT_TRUE(m_backdrop.waitForStarted());
        ASSERT_TRUE(waitFor([] { return visible("^Backdrop$"); }));

        // Store (and upload only where a test says so); no hint, no version check; the window where the drag
        // will pass.
        ASSERT_TRUE(m_world.writeSettings("<mainHintDisabled>1</mainHintDisabled>\n" + uploadSetting() +
                                          "<mainCapture>1</mainCapture>\n<settingsCheckNewV>0</"
                                          "settingsCheckNewV>\n<sNameBox>cap</sNameBox>\n"
                                          "<mainFormX>200</mainFormX>\n<mainFormY>180</mainFormY>\n"));
        prepareWorld();
        m_world.prepare(m_shotlyn);
        m_shotlyn.start(SHOTLYN_BINARY, {});
        ASSERT_TRUE(m_shotlyn.waitForStarted());
        ASSERT_TRUE(waitFor([] { return visible("^Shotlyn v3"); }));
        // The window brings itself to the front once, half a second after it has shown; let that pass.
        QThread::msleep(1500);
        m_windowBefore = windowGeometry("^Shotlyn v3");
    }

    void TearDown() override {
        if (m_shotlyn.processId() > 0) {
            ::kill(pid_t(m_shotlyn.processId()), SIGTERM);
            m_shotlyn.waitForFinished(10000);
        }
        for (QProcess *p : {&m_backdrop, &m_compositor}) {
            p->kill();
            p->waitForFinished();
        }
    }

    virtual QByteArray uploadSetting() const { return "<mainUpload>0</mainUpload>\n"; }
    virtual void prepareWorld() {}

    bool sendAction(const QString &action) {
        QProcess p;
        m_world.prepare(p);
        p.start(SHOTLYN_BINARY, {action});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    // Drags on the overlay once it is there, checking that it covers the whole screen past the window
    // manager and that the user sees the desktop under it, darkened.
    void dragOnOverlay(QPoint from, QPoint to) {
        ASSERT_TRUE(waitFor([] { return visible("^Cropped Capture$"); }));
        EXPECT_EQ(windowGeometry("^Cropped Capture$"), QRect(0, 0, 1920, 1080));
        const QString overlayId =
            runTool("xdotool", {"search", "--onlyvisible", "--name", "^Cropped Capture$"}).trimmed();
        EXPECT_FALSE(runTool("xprop", {"-root", "_NET_CLIENT_LIST"})
                         .contains(QString("0x%1").arg(overlayId.toULongLong(), 0, 16)))
            << "the overlay has a task-bar entry";
        QThread::msleep(300);
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}));
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number((from.x() + to.x()) / 2), QString::number(to.y())}));
        ASSERT_TRUE(xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    }

    // The stored capture holds exactly the backdrop's pixels of that rectangle.
    void expectStoredDesktop(const QString &name, const QRect &area) {
        const QString stored = m_world.path("data/Shotlyn/Captures/" + name);
        ASSERT_TRUE(waitFor([&] { return QFile::exists(stored); }))
            << "nothing stored as " << name.toStdString();
        QImage picture;
        ASSERT_TRUE(waitFor([&] { return picture.load(stored); }));
        ASSERT_EQ(picture.size(), area.size());
        int wrong = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if ((picture.pixel(x, y) & 0xFFFFFF) != (patternAt(area.x() + x, area.y() + y) & 0xFFFFFF)) {
                    if (wrong++ == 0)
                        first = {x, y};
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first.x() << "," << first.y();
    }

    ProgramWorld m_world;
    QProcess m_compositor;
    QProcess m_backdrop;
    QProcess m_shotlyn;
    QRect m_windowBefore;
};

TEST_F(DesktopCapture, AreaOverTheWindowHoldsOnlyTheDesktopAndTheWindowComesBack) {
    ASSERT_TRUE(m_windowBefore.contains(QPoint(300, 300)));
    ASSERT_TRUE(sendAction("--capture-area"));
    dragOnOverlay({150, 150}, {450, 400});
    expectStoredDesktop("cap ~ 00001.png", QRect(150, 150, 300, 250));
    EXPECT_TRUE(waitFor([&] { return visible("^Shotlyn v3"); }));
    EXPECT_EQ(windowGeometry("^Shotlyn v3"), m_windowBefore);
}

// The pixels of the whole screen as the user sees them.
QImage shownScreen() {
    QProcess grab;
    grab.start("import", {"-window", "root", "png:-"});
    grab.waitForFinished(10000);
    return QImage::fromData(grab.readAllStandardOutput(), "PNG");
}

// Uploads go to the stand-in host, and the tray (icewm's, with no notification service on the desktop) shows
// its balloon after each.
class DesktopCaptureAfterUpload : public DesktopCapture {
protected:
    QByteArray uploadSetting() const override { return "<mainUpload>1</mainUpload>\n"; }
    void prepareWorld() override {
        ASSERT_TRUE(m_host.isRunning()) << m_host.error().toStdString();
        m_world.env.insert("SHOTLYN_API_URL", m_host.baseUrl().toString());
        m_world.env.insert("SHOTLYN_SERVICE", "v2"); // the old API's requests are checked here
        m_world.env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
    }
    ImageHost m_host;
};

TEST_F(DesktopCaptureAfterUpload, TheBalloonOfTheLastUploadIsNotInTheNextCapture) {
    const QImage before = shownScreen();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(sendAction("--capture-area"));
    dragOnOverlay({150, 150}, {250, 230});
    ASSERT_TRUE(waitFor([&] { return !m_host.requests().isEmpty(); })) << "no upload";
    // What has come up away from Shotlyn's window since, and stays (a fading overlay does not), is the
    // balloon "Picture sent!".
    const QRect window = m_windowBefore.adjusted(-40, -40, 40, 40);
    QRect notice;
    QRect seenBefore;
    ASSERT_TRUE(waitFor([&] {
        const QImage screen = shownScreen();
        seenBefore = std::exchange(notice, QRect());
        for (int y = 0; !screen.isNull() && y < screen.height(); y += 2) {
            for (int x = 0; x < screen.width(); x += 2) {
                if (!window.contains(x, y) && screen.pixel(x, y) != before.pixel(x, y))
                    notice |= QRect(x, y, 1, 1);
            }
        }
        return notice.width() > 20 && notice.height() > 20 && notice == seenBefore;
    })) << "no balloon after the upload";

    ASSERT_TRUE(sendAction("--capture-area"));
    const QRect area = notice.adjusted(2, 2, -2, -2);
    dragOnOverlay(area.topLeft(), area.bottomRight() + QPoint(1, 1));
    const QString stored = m_world.path("data/Shotlyn/Captures/cap ~ 00002.png");
    QImage picture;
    ASSERT_TRUE(waitFor([&] { return picture.load(stored); })) << "nothing stored";
    ASSERT_EQ(picture.size(), area.size());
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            wrong +=
                (picture.pixel(x, y) & 0xFFFFFF) != (before.pixel(area.x() + x, area.y() + y) & 0xFFFFFF);
    }
    EXPECT_EQ(wrong, 0) << "pixels that were not the desktop before the upload";
}

// A capture asked for while an upload waits for the host's answer is taken at once and queued behind it: both
// pictures are stored and go up, and the history keeps both with their label.
TEST_F(DesktopCaptureAfterUpload, ACaptureWhileAnUploadWaitsIsQueuedAndBothGoUp) {
    ASSERT_TRUE(m_host.configure({{"delay_ms", 4000}}));
    ASSERT_TRUE(sendAction("--capture-area"));
    dragOnOverlay({20, 20}, {120, 90});
    expectStoredDesktop("cap ~ 00001.png", QRect(20, 20, 100, 70));
    ASSERT_TRUE(waitFor([&] { return m_host.requests().size() == 1; })) << "no upload";

    ASSERT_TRUE(sendAction("--capture-area"));
    dragOnOverlay({40, 100}, {150, 160});
    expectStoredDesktop("cap ~ 00002.png", QRect(40, 100, 110, 60));
    const QString log = m_world.path("data/Shotlyn/SendLog.log");
    QByteArray records;
    EXPECT_TRUE(waitFor([&] {
        QFile file(log);
        records = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return records.count("<LVItem>") == 2;
    })) << records.toStdString();
    EXPECT_EQ(records.count("<Filename>[capture]</Filename>"), 2) << records.toStdString();
    EXPECT_EQ(m_host.requests().size(), 2);
    ASSERT_EQ(m_shotlyn.state(), QProcess::Running);
}

TEST_F(DesktopCapture, FrozenMethodByItsActionShowsTheDarkenedDesktop) {
    ASSERT_TRUE(sendAction("--capture-area-frozen"));
    ASSERT_TRUE(waitFor([] { return visible("^Cropped Capture$"); }));
    // What the user sees, once a fading compositor has finished: the desktop darkened by 150 of 255,
    // Shotlyn's window gone from it.
    const auto shownAt = [](QPoint at) {
        QProcess grab;
        grab.start("import",
                   {"-window", "root", "-crop", QString("1x1+%1+%2").arg(at.x()).arg(at.y()), "txt:-"});
        grab.waitForFinished(10000);
        const QRegularExpressionMatch m = QRegularExpression("srgb\\((\\d+),(\\d+),(\\d+)\\)")
                                              .match(QString::fromLatin1(grab.readAllStandardOutput()));
        return m.hasMatch() ? qRgb(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                            : QRgb(0);
    };
    const QRgb pattern = patternAt(300, 300);
    const auto darken = [](int v) { return v - v * 150 / 255; };
    const QRgb darkened = qRgb(darken(qRed(pattern)), darken(qGreen(pattern)), darken(qBlue(pattern)));
    QRgb shown = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            return (shown = shownAt({300, 300})) == darkened;
        },
        5000))
        << std::hex << "shown " << shown << ", expected " << darkened;
    dragOnOverlay({250, 220}, {380, 330});
    expectStoredDesktop("cap ~ 00001.png", QRect(250, 220, 130, 110));
    EXPECT_EQ(windowGeometry("^Shotlyn v3"), m_windowBefore);
}

TEST_F(DesktopCapture, TwoQuickRequestsShowOneOverlayAndLeaveTheWindowWhereItWas) {
    QProcess first, second;
    for (QProcess *p : {&first, &second}) {
        m_world.prepare(*p);
        p->start(SHOTLYN_BINARY, {"--capture-area"});
    }
    for (QProcess *p : {&first, &second})
        ASSERT_TRUE(p->waitForFinished(10000));
    ASSERT_TRUE(waitFor([] { return visible("^Cropped Capture$"); }));
    QThread::msleep(300);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([] { return !visible("^Cropped Capture$"); }));
    QThread::msleep(800); // a second capture would have shown its overlay by now
    EXPECT_FALSE(visible("^Cropped Capture$"));
    EXPECT_TRUE(waitFor([&] { return visible("^Shotlyn v3"); }));
    EXPECT_EQ(windowGeometry("^Shotlyn v3"), m_windowBefore);
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--backdrop")
        return runBackdrop(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
