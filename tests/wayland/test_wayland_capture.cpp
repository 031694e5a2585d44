// Area captures of the real program on a real Wayland compositor (sway, through the Screenshot portal): a
// drag with the seat's pointer on Shotlyn's area selector stores exactly the pixels of the window that was on
// the screen, under the default name, uploads them to the stand-in host and puts the direct link on the
// clipboard.
#include "ImageHost.h"
#include "SwaySession.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The names in the Captures folder.
QStringList storedCaptures(const ProgramWorld &world) {
    return QDir(world.path("data/Shotlyn/Captures")).entryList(QDir::Files, QDir::Name);
}

// The text on the Wayland clipboard, or nothing.
QString clipboardText() {
    return runTool("wl-paste", {"--no-newline", "--type", "text/plain"});
}

class WaylandCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_host.isRunning()) << m_host.error().toStdString();
        // A new user's settings, but for what this test looks at: captures are kept, the link is copied after
        // the upload, no first-use hint and no version check. The default hot-key (Alt+F11) is off: this
        // desktop offers no way to register it, and the message saying so waits for an answer at start.
        ASSERT_TRUE(
            m_world.writeSettings("<mainHintDisabled>1</mainHintDisabled>\n<mainCapture>1</mainCapture>\n"
                                  "<settingsCopyClip>1</settingsCopyClip>\n"
                                  "<settingsCheckNewV>0</settingsCheckNewV>\n"
                                  "<HotKeyActive>0</HotKeyActive>\n"));
        m_world.env.insert("QT_QPA_PLATFORM", "wayland");
        m_world.env.remove("DISPLAY");
        m_world.env.insert("SHOTLYN_API_URL", m_host.baseUrl().toString());
        m_world.env.insert("SHOTLYN_SITE_URL", m_host.baseUrl().toString());
        m_world.env.insert("SHOTLYN_CLIENT_ID", "shotlyn-standin-client");
        arrange();
    }

    // Shotlyn's window, then over it and the whole output the window of known pixels.
    virtual void arrange() {
        startShotlyn();
        m_pattern = std::make_unique<PatternClient>();
        ASSERT_TRUE(m_pattern->isShown());
        ASSERT_TRUE(m_pattern->waitUntilPainted());
    }

    void startShotlyn() {
        m_world.prepare(m_shotlyn);
        m_shotlyn.setProcessChannelMode(QProcess::ForwardedChannels);
        m_shotlyn.start(SHOTLYN_BINARY, {});
        ASSERT_TRUE(m_shotlyn.waitForStarted());
        ASSERT_TRUE(waitFor([] { return !shownRect(mainWindowTitle()).isEmpty(); }))
            << "Shotlyn's window is not on the output; " << describeWindows();
    }

    void TearDown() override {
        if (m_shotlyn.processId() > 0) {
            ::kill(pid_t(m_shotlyn.processId()), SIGTERM);
            m_shotlyn.waitForFinished(10000);
        }
    }

    // The title of Shotlyn's main window, as sway's tree names it.
    static QString mainWindowTitle() {
        static QString title;
        if (title.isEmpty()) {
            const std::function<void(const QJsonObject &)> find = [&](const QJsonObject &node) {
                const QString name = node.value("name").toString();
                if (node.contains("pid") && name.startsWith("Shotlyn"))
                    title = name;
                for (const char *children : {"nodes", "floating_nodes"})
                    for (const QJsonValue &child : node.value(children).toArray())
                        find(child.toObject());
            };
            find(QJsonDocument::fromJson(runTool("swaymsg", {"-t", "get_tree", "-r"}).toUtf8()).object());
        }
        return title;
    }

    bool sendAction(const QString &action) {
        QProcess p;
        m_world.prepare(p);
        p.start(SHOTLYN_BINARY, {action});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    ProgramWorld m_world;
    ImageHost m_host;
    QProcess m_shotlyn;
    std::unique_ptr<PatternClient> m_pattern;
};

TEST_F(WaylandCapture, DraggedAreasAreStoredUploadedAndTheirLinksCopied) {
    struct Drag {
        QPoint from, to;
        QRect area;
    };
    // Down-right, then up-left from the far corner: a second request to the portal in the same run.
    const Drag drags[] = {{{150, 120}, {450, 370}, QRect(150, 120, 300, 250)},
                          {{799, 599}, {700, 500}, QRect(700, 500, 99, 99)}};
    const QRegularExpression defaultName(
        "^(\\d{4}-\\d\\d-\\d\\d - \\d\\d\\.\\d\\d\\.\\d\\d) ~ capture( ~ \\d{5})?\\.png$");
    QString previousLink;
    for (const Drag &drag : drags) {
        SCOPED_TRACE(QString("drag to %1,%2").arg(drag.to.x()).arg(drag.to.y()).toStdString());
        const QStringList storedBefore = storedCaptures(m_world);
        const QDateTime asked = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_TRUE(sendAction("--capture-area"));
        ASSERT_TRUE(waitFor([] { return !shownRect("Cropped Capture").isEmpty(); }))
            << "no area selector on the output; " << describeWindows();
        EXPECT_EQ(shownRect("Cropped Capture"), QRect(0, 0, 800, 600)) << describeWindows();
        QThread::msleep(300);
        ASSERT_TRUE(dragWithPointer(drag.from, drag.to));

        QStringList added;
        ASSERT_TRUE(waitFor([&] {
            added = storedCaptures(m_world);
            for (const QString &name : storedBefore)
                added.removeOne(name);
            return !added.isEmpty();
        })) << "nothing stored";
        ASSERT_EQ(added.size(), 1) << added.join(", ").toStdString();
        const QRegularExpressionMatch name = defaultName.match(added.front());
        ASSERT_TRUE(name.hasMatch()) << added.front().toStdString();
        const QDateTime stamp = QDateTime::fromString(name.captured(1), "yyyy-MM-dd - hh.mm.ss");
        EXPECT_TRUE(stamp >= asked && stamp <= QDateTime::currentDateTime()) << added.front().toStdString();
        QImage stored;
        ASSERT_TRUE(
            waitFor([&] { return stored.load(m_world.path("data/Shotlyn/Captures/" + added.front())); }));
        const PatternDifference d = compareWithPattern(stored, drag.area);
        EXPECT_EQ(d.wrong, 0) << "first wrong pixel at " << d.first.x() << "," << d.first.y() << " of "
                              << stored.width() << "x" << stored.height();

        // The link on the clipboard is the uploaded picture's, and the host serves the same pixels there.
        QString link;
        ASSERT_TRUE(waitFor([&] {
            link = clipboardText();
            return link.startsWith(m_host.baseUrl().toString()) && link != previousLink;
        })) << "clipboard: "
            << link.toStdString();
        previousLink = link;
        const ImageHost::Reply served = m_host.send("GET", QUrl(link).path().toUtf8());
        ASSERT_EQ(served.status, 200) << link.toStdString();
        const PatternDifference up = compareWithPattern(QImage::fromData(served.body), drag.area);
        EXPECT_EQ(up.wrong, 0) << "first wrong uploaded pixel at " << up.first.x() << "," << up.first.y();
        ASSERT_EQ(m_shotlyn.state(), QProcess::Running);
    }
}

// Shotlyn's window floats over the window of known pixels where the area will be: the picture holds none of
// it, and the window comes back after the capture.
class WaylandCaptureOverItsWindow : public WaylandCapture {
protected:
    void arrange() override {
        ASSERT_TRUE(
            swaymsg({"for_window", "[title=\"^Pattern$\"]", "\"floating enable, move position 0 0\""}));
        ASSERT_TRUE(
            swaymsg({"for_window", "[title=\"^Shotlyn\"]", "\"floating enable, move position 120 100\""}));
        m_pattern = std::make_unique<PatternClient>(PatternClient::Windowed);
        ASSERT_TRUE(m_pattern->isShown()) << describeWindows();
        ASSERT_TRUE(m_pattern->waitUntilPainted());
        startShotlyn();
        m_windowBefore = shownRect(mainWindowTitle());
        ASSERT_TRUE(m_windowBefore.contains(QPoint(300, 250))) << describeWindows();
        ASSERT_TRUE(waitFor([] { return compareWithPattern(grimOutput(), QRect(0, 0, 800, 600)).wrong > 0; }))
            << "Shotlyn's window is not on the screen";
    }
    QRect m_windowBefore;
};

TEST_F(WaylandCaptureOverItsWindow, ThePictureHoldsNothingOfShotlynAndItsWindowComesBack) {
    ASSERT_TRUE(sendAction("--capture-area"));
    ASSERT_TRUE(waitFor([] { return shownRect("Cropped Capture") == QRect(0, 0, 800, 600); }))
        << describeWindows();
    QThread::msleep(300);
    const QRect area(m_windowBefore.topLeft() - QPoint(20, 20), QSize(300, 200));
    ASSERT_TRUE(dragWithPointer(area.topLeft(), area.bottomRight() + QPoint(1, 1)));
    QStringList stored;
    ASSERT_TRUE(waitFor([&] { return !(stored = storedCaptures(m_world)).isEmpty(); })) << "nothing stored";
    QImage picture;
    ASSERT_TRUE(
        waitFor([&] { return picture.load(m_world.path("data/Shotlyn/Captures/" + stored.front())); }));
    const PatternDifference d = compareWithPattern(picture, area);
    EXPECT_EQ(d.wrong, 0) << "first wrong pixel at " << d.first.x() << "," << d.first.y() << " of "
                          << picture.width() << "x" << picture.height();
    EXPECT_TRUE(waitFor([&] { return shownRect(mainWindowTitle()) == m_windowBefore; })) << describeWindows();
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--pattern") == 0)
        return runPatternWindow(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
