// Captures of the real program through the Screenshot portal (SHOTLYN_CAPTURE=portal) under a window manager,
// with the fake portal on a private session bus: the picture comes from the portal's file, the user drags the
// area out over it, and the portal's answers (early, late, elsewhere, refused, cancelled, never, none at all)
// each end as the user expects.
#include "ProgramWorld.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The portal's picture: every pixel tells where it came from, and the screen under Xvfb shows none of it.
QRgb patternAt(int x, int y) {
    return qRgb(x % 256, y % 256, ((x / 256) * 32 + (y / 256) * 8 + 16) % 256);
}

QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, patternAt(x, y));
    return image;
}

bool xdotool(const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

bool visible(const QString &name) {
    return xdotool({"search", "--onlyvisible", "--name", name});
}

// Shotlyn's windows by their kind: the main window, or the message boxes that carry its title.
QStringList shotlynWindows(bool dialogs) {
    QStringList found;
    for (const QString &window : runTool("xdotool", {"search", "--onlyvisible", "--name", "^Shotlyn v3"})
                                     .split('\n', Qt::SkipEmptyParts)) {
        if (runTool("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"}).contains("DIALOG") == dialogs)
            found << window;
    }
    return found;
}

class PortalCapture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *folder : {"tmp", "cache", "Pictures"})
            ASSERT_TRUE(QDir(m_world.path("")).mkpath(folder));
        ASSERT_TRUE(
            m_world.writeSettings("<mainHintDisabled>1</mainHintDisabled>\n<mainUpload>0</mainUpload>\n"
                                  "<mainCapture>1</mainCapture>\n<settingsCheckNewV>0</"
                                  "settingsCheckNewV>\n<sNameBox>cap</sNameBox>\n"));
        startPortal();
        m_world.env.insert("SHOTLYN_CAPTURE", "portal");
        m_world.env.insert("SHOTLYN_PORTAL_TIMEOUT_MS", "3000");
        m_world.env.insert("TMPDIR", m_world.path("tmp"));
        m_world.env.insert("XDG_CACHE_HOME", m_world.path("cache"));
        m_world.env.insert("QT_LOGGING_RULES", "shotlyn.capture=true");
        m_world.prepare(m_shotlyn);
        m_shotlyn.start(SHOTLYN_BINARY, {});
        ASSERT_TRUE(m_shotlyn.waitForStarted());
        ASSERT_TRUE(waitFor([] { return !shotlynWindows(false).isEmpty(); }));
        // The window brings itself to the front once, half a second after it has shown; let that pass.
        QThread::msleep(1500);
    }

    void TearDown() override {
        if (m_shotlyn.processId() > 0) {
            ::kill(pid_t(m_shotlyn.processId()), SIGTERM);
            m_shotlyn.waitForFinished(10000);
        }
        m_portal.kill();
        m_portal.waitForFinished();
    }

    void startPortal() {
        m_portal.start("/usr/bin/python3", {SHOTLYN_FAKEPORTAL, "--script", m_world.path("script.json"),
                                            "--log", m_world.path("portal.jsonl")});
        ASSERT_TRUE(m_portal.waitForStarted());
        ASSERT_TRUE(waitFor([&] {
            m_portal.waitForReadyRead(50);
            return m_portal.canReadLine() && m_portal.readLine().trimmed() == "READY";
        })) << m_portal.readAllStandardError().toStdString();
    }

    void script(const QJsonObject &answers) {
        QFile file(m_world.path("script.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(answers).toJson());
    }

    // A picture of the pattern where the portal puts it, and its uri.
    QString writePicture(const QString &relative, QSize size = {1920, 1080}) {
        const QString file = m_world.path(relative);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(pattern(size).save(file, "PNG"));
        return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    }

    QString writeFile(const QString &relative, const QByteArray &bytes) {
        QFile file(m_world.path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
    }

    // The portal's log: one object a call.
    QList<QJsonObject> calls() const {
        QFile file(m_world.path("portal.jsonl"));
        QList<QJsonObject> found;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    found << QJsonDocument::fromJson(line).object();
        }
        return found;
    }
    QList<QJsonObject> screenshotCalls() const {
        QList<QJsonObject> found;
        for (const QJsonObject &call : calls())
            if (call["method"] == "Screenshot")
                found << call;
        return found;
    }

    bool sendAction(const QString &action) {
        QProcess p;
        m_world.prepare(p);
        p.start(SHOTLYN_BINARY, {action});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

    void dragOnOverlay(QPoint from, QPoint to) {
        ASSERT_TRUE(waitFor([] { return visible("^Cropped Capture$"); })) << "no overlay";
        QThread::msleep(300);
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}));
        ASSERT_TRUE(
            xdotool({"mousemove", QString::number((from.x() + to.x()) / 2), QString::number(to.y())}));
        ASSERT_TRUE(xdotool({"mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    }

    QString stored(int number) const {
        return m_world.path(QString("data/Shotlyn/Captures/cap ~ %1.png").arg(number, 5, 10, QChar('0')));
    }

    // The stored capture holds exactly the pattern's pixels of that rectangle.
    void expectStoredPattern(int number, const QRect &area) {
        QImage picture;
        ASSERT_TRUE(waitFor([&] { return picture.load(stored(number)); })) << "nothing stored";
        ASSERT_EQ(picture.size(), area.size());
        int wrong = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                wrong +=
                    (picture.pixel(x, y) & 0xFFFFFF) != (patternAt(area.x() + x, area.y() + y) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0);
    }

    // What the message box that comes up says (as the program's diagnostics tell it: a message box's text
    // cannot be read from outside), once the box is closed as a user would.
    QString answerMessageBox() {
        QStringList boxes;
        if (!waitFor([&] { return !(boxes = shotlynWindows(true)).isEmpty(); }, 10000))
            return "(no message box)";
        runTool("xdotool", {"windowactivate", "--sync", boxes.first()});
        runTool("xdotool", {"key", "Return"});
        if (!waitFor([] { return shotlynWindows(true).isEmpty(); }))
            return "(the message box stayed)";
        // The diagnostics went out before the box showed; a short wait reads them from the pipe.
        m_shotlyn.waitForReadyRead(500);
        return QString::fromUtf8(m_shotlyn.readAllStandardError());
    }

    ProgramWorld m_world;
    QProcess m_portal;
    QProcess m_shotlyn;
};

// The portal's answer comes before its call returns, after, or on a Request path of its own choosing; the
// picture file (named with a space and UTF-8) is removed from the cache folder, kept in the pictures folder.
TEST_F(PortalCapture, AreaIsDraggedOutOnThePortalsPicture) {
    const struct {
        const char *action, *answer, *handle, *file;
        QRect area;
        bool removed;
    } cases[] = {
        {"--capture-area-frozen", "before_return", "predicted", "cache/portal/Screen shot ü 1.png",
         QRect(150, 150, 300, 250), true},
        {"--capture-area", "after_return", "predicted", "tmp/shot 2.png", QRect(1690, 890, 220, 180), true},
        {"--capture-area", "after_return", "other", "Pictures/Screenshot ä.png", QRect(0, 0, 64, 48), false},
    };
    const QString mainWindow = shotlynWindows(false).value(0);
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString uri = writePicture(c.file);
        script({{"response", 0}, {"uri", uri}, {"answer", c.answer}, {"handle", c.handle}});
        ASSERT_TRUE(sendAction(c.action));
        dragOnOverlay(c.area.topLeft(), c.area.bottomRight() + QPoint(1, 1));
        expectStoredPattern(++number, c.area);
        EXPECT_NE(QFile::exists(m_world.path(c.file)), c.removed);
        const QList<QJsonObject> asked = screenshotCalls();
        ASSERT_EQ(asked.size(), number);
        const QJsonObject call = asked.last();
        EXPECT_EQ(call["parent_window"].toString(), QString("x11:%1").arg(mainWindow.toULongLong(), 0, 16));
        const QJsonObject options = call["options"].toObject();
        EXPECT_EQ(options["interactive"], false);
        EXPECT_EQ(options["modal"], true);
        EXPECT_TRUE(
            QRegularExpression("^shotlyn_[0-9a-f]{16}$").match(options["handle_token"].toString()).hasMatch())
            << options["handle_token"].toString().toStdString();
        EXPECT_TRUE(waitFor([] { return !shotlynWindows(false).isEmpty(); }))
            << "the window did not come back";
    }
    EXPECT_TRUE(shotlynWindows(true).isEmpty());
}

// The desktop's own choice is stored as it came: after a refused quiet request (asked again interactively,
// once), and for a window, which the desktop always lets the user choose.
TEST_F(PortalCapture, InteractiveAnswersAreStoredWhole) {
    const struct {
        const char *action;
        int response;
        QList<bool> interactive; // the requests, in order
    } cases[] = {
        {"--capture-area", 2, {false, true}},
        {"--pick-window", 0, {true}},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        const int before = screenshotCalls().size();
        script({{"response", c.response},
                {"uri", writePicture("tmp/quiet.png")},
                {"interactive_response", 0},
                {"interactive_uri", writePicture("tmp/chosen.png", {320, 200})}});
        ASSERT_TRUE(sendAction(c.action));
        expectStoredPattern(++number, QRect(0, 0, 320, 200));
        EXPECT_FALSE(visible("^Cropped Capture$"));
        const QList<QJsonObject> asked = screenshotCalls().mid(before);
        ASSERT_EQ(asked.size(), c.interactive.size());
        for (int i = 0; i < asked.size(); ++i)
            EXPECT_EQ(asked[i]["options"].toObject()["interactive"].toBool(), c.interactive[i]) << i;
    }
    EXPECT_TRUE(shotlynWindows(true).isEmpty());
}

// Cancelled, by the quiet request or the interactive one: nothing stored, nothing said, nothing asked again,
// and the next capture works.
TEST_F(PortalCapture, CancelStoresNothingAndSaysNothing) {
    script({{"response", 1}, {"uri", writePicture("tmp/a.png")}});
    ASSERT_TRUE(sendAction("--capture-area"));
    ASSERT_TRUE(waitFor([&] { return screenshotCalls().size() == 1; }));
    script({{"response", 2}, {"interactive_response", 1}});
    ASSERT_TRUE(sendAction("--capture-area"));
    ASSERT_TRUE(waitFor([&] { return screenshotCalls().size() == 3; }));
    QThread::msleep(1500);
    EXPECT_EQ(screenshotCalls().size(), 3);
    EXPECT_TRUE(shotlynWindows(true).isEmpty()) << "a message box";
    EXPECT_FALSE(visible("^Cropped Capture$"));
    EXPECT_FALSE(QFile::exists(stored(1)));
    EXPECT_FALSE(shotlynWindows(false).isEmpty()) << "the window did not come back";

    script({{"response", 0}, {"uri", writePicture("tmp/b.png")}});
    ASSERT_TRUE(sendAction("--capture-area"));
    dragOnOverlay({10, 10}, {20, 30});
    expectStoredPattern(1, QRect(10, 10, 10, 20));
}

// Each failure is said once in a message box, stores nothing, and leaves the program ready for the next.
TEST_F(PortalCapture, FailuresAreSaid) {
    const struct {
        QJsonObject script;
        const char *message;
        bool closed; // the Request was closed
    } cases[] = {
        {{{"response", 0}, {"answer", "never"}}, "did not answer in time", true},
        {{{"response", 0},
          {"uri", QUrl::fromLocalFile(m_world.path("tmp/gone ü.png")).toString(QUrl::FullyEncoded)}},
         "Could not read the screenshot",
         false},
        {{{"response", 0}, {"uri", "https://127.0.0.1:9/a.png"}}, "gave no picture file", false},
        {{{"response", 0}, {"uri", writeFile("tmp/not a picture.png", "GIF89a")}},
         "not a PNG, JPEG or BMP",
         false},
        {{{"response", 2}, {"interactive_response", 2}}, "could not take the picture", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        script(c.script);
        const int before = calls().size();
        ASSERT_TRUE(sendAction("--capture-area"));
        const QString said = answerMessageBox();
        EXPECT_TRUE(said.contains(c.message)) << said.toStdString();
        const QList<QJsonObject> seen = calls().mid(before);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const QJsonObject &call) { return call["method"] == "Close"; }),
                  c.closed ? 1 : 0);
    }
    // No portal on the bus at all.
    m_portal.kill();
    m_portal.waitForFinished();
    ASSERT_TRUE(sendAction("--capture-area"));
    EXPECT_TRUE(answerMessageBox().contains(
        "The desktop offers no screenshot portal (xdg-desktop-portal with a back end for this desktop)"));
    EXPECT_FALSE(QFile::exists(stored(1)));
    EXPECT_EQ(m_shotlyn.state(), QProcess::Running);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
