// The keyboard display applet against the stand-in g15daemon on loopback.
#include "G15Daemon.h"
#include "desktop/G15Applet.h"
#include "desktop/G15Screen.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Action = Command;

struct Balloon {
    QString title;
    QString text;
    int icon = 0;
};

constexpr int kWaitMs = 10000;
// Long enough for a wrongly accepted press to have run its command.
constexpr int kQuietMs = 4 * G15Applet::kButtonDelayMs;

class G15AppletTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.isRunning()); }
    void TearDown() override { qunsetenv("SHOTLYN_G15_ADDRESS"); }

    std::unique_ptr<G15Applet> makeApplet(const QByteArray &address, bool extraInstance = false) {
        qputenv("SHOTLYN_G15_ADDRESS", address);
        auto applet = std::make_unique<G15Applet>(extraInstance);
        applet->runCommand = [this](Action action) { actions.push_back(action); };
        applet->showBalloon = [this](const QString &title, const QString &text, int icon) {
            balloons.push_back({title, text, icon});
        };
        return applet;
    }

    // Starts an applet on the daemon and waits until the fixed screen has arrived.
    std::unique_ptr<G15Applet> runningApplet() {
        auto applet = makeApplet(daemon.address());
        applet->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return daemon.frameCount() == 2; }, kWaitMs));
        EXPECT_TRUE(applet->isRunning());
        return applet;
    }

    void expectFailureNotice() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !balloons.empty(); }, kWaitMs));
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(balloons[0].title, "Failed to load G15 DLL");
        EXPECT_EQ(balloons[0].text, "G15 Init failed");
        EXPECT_EQ(balloons[0].icon, 3);
    }

    G15Daemon daemon;
    std::vector<Action> actions;
    std::vector<Balloon> balloons;
};

uchar pixel(const QByteArray &frame, int x, int y) {
    return uchar(frame[y * g15::kScreenWidth + x]);
}

// The first column of rows top..bottom with a dark pixel, from x on; -1 when none.
int firstDarkColumn(const QByteArray &frame, int x, int top, int bottom) {
    for (; x < g15::kScreenWidth; ++x) {
        for (int y = top; y <= bottom; ++y) {
            if (pixel(frame, x, y))
                return x;
        }
    }
    return -1;
}

TEST_F(G15AppletTest, ClearsTheDisplayThenShowsTheFixedScreenInFront) {
    auto applet = runningApplet();
    EXPECT_EQ(daemon.frame(0), g15::blankFrame());
    const QByteArray screen = daemon.frame(1);
    ASSERT_EQ(screen.size(), g15::kFrameSize);

    // Crisp: every pixel dark or clear.
    for (char byte : screen)
        ASSERT_TRUE(uchar(byte) == 0 || uchar(byte) == 255);

    // The name's black box becomes dark, its white letters clear, with its corner at (1, 3).
    int titleBottom = 3;
    while (titleBottom + 1 < g15::kLabelY && pixel(screen, 1, titleBottom + 1))
        ++titleBottom;
    EXPECT_GE(titleBottom - 3 + 1, 7) << "the box is as high as the name's line";
    EXPECT_EQ(firstDarkColumn(screen, 0, 0, g15::kLabelY - 1), 1);
    for (int x = 0; x < g15::kScreenWidth; ++x) {
        EXPECT_EQ(pixel(screen, x, 2), 0) << x;
        EXPECT_EQ(pixel(screen, x, titleBottom + 1), 0) << x;
    }
    int clearInBox = 0;
    for (int y = 3; y <= titleBottom; ++y) {
        for (int x = 1; x < 40; ++x)
            clearInBox += pixel(screen, x, y) == 0;
    }
    EXPECT_GT(clearInBox, 20) << "the name is written in the box";

    // Nothing between the name and the labels; each label starts at its place, a clear column before it.
    EXPECT_EQ(firstDarkColumn(screen, 0, titleBottom + 1, g15::kLabelY - 1), -1);
    const int bottom = g15::kScreenHeight - 1;
    for (int x : {g15::kCropX, g15::kAeroX, g15::kWindowX, g15::kBrowseX}) {
        const int first = firstDarkColumn(screen, x - 1, g15::kLabelY, bottom);
        EXPECT_GE(first, x) << "label at " << x;
        EXPECT_LE(first, x + 2) << "label at " << x;
    }

    EXPECT_EQ(daemon.ask("commands"), "v") << "asked whether it is in front";
    EXPECT_EQ(daemon.ask("front"), "1");
}

// The widths of the gaps between the runs of inked columns in [left, right) over rows top..bottom; inked
// means dark, or clear inside the name's black box.
std::vector<int> gapsBetweenInk(const QByteArray &frame, int left, int right, int top, int bottom,
                                bool dark) {
    std::vector<int> gaps;
    int gap = -1; // no ink seen yet
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y <= bottom; ++y)
            ink |= (pixel(frame, x, y) != 0) == dark;
        if (ink && gap > 0)
            gaps.push_back(gap);
        gap = ink ? 0 : (gap < 0 ? -1 : gap + 1);
    }
    return gaps;
}

// On a one-bit display a letter one column too far shows as a gap in the word ("W indow"): the letters of
// each word stand one clear column apart, none touching the next.
TEST(G15Screen, LettersOfAWordStandOneClearColumnApart) {
    const QByteArray screen = g15::frameFromCanvas(g15::drawAppletScreen());
    const int bottom = g15::kScreenHeight - 1;
    const struct {
        int left, right;
        const char *text;
    } labels[] = {{g15::kCropX, g15::kAeroX, "Crop"},
                  {g15::kAeroX, g15::kWindowX, "Aero"},
                  {g15::kWindowX, g15::kBrowseX, "Window"},
                  {g15::kBrowseX, g15::kScreenWidth, "Browse"}};
    for (const auto &label : labels) {
        const std::vector<int> gaps =
            gapsBetweenInk(screen, label.left, label.right, g15::kLabelY, bottom, true);
        EXPECT_EQ(gaps, std::vector<int>(strlen(label.text) - 1, 1)) << label.text;
    }

    // The name: clear letters in the dark box, whose last row is the first dark one from below.
    int boxBottom = g15::kLabelY - 1;
    while (boxBottom > g15::kTitleY && pixel(screen, g15::kTitleX, boxBottom) == 0)
        --boxBottom;
    int boxEnd = g15::kTitleX + 1; // the first column past the box
    while (boxEnd < g15::kScreenWidth &&
           pixel(screen, boxEnd, boxBottom) + pixel(screen, boxEnd, g15::kTitleY))
        ++boxEnd;
    std::vector<int> gaps =
        gapsBetweenInk(screen, g15::kTitleX + 1, boxEnd - 1, g15::kTitleY, boxBottom, false);
    ASSERT_EQ(gaps.size(), 8u) << "Shotlyn v3: nine letters";
    EXPECT_GT(gaps[6], 1) << "the space";
    gaps.erase(gaps.begin() + 6);
    EXPECT_EQ(gaps, std::vector<int>(7, 1));
}

TEST_F(G15AppletTest, EachSoftButtonRunsItsCommandOnceAfterItsPress) {
    auto applet = runningApplet();
    const std::pair<QByteArray, Action> buttons[] = {{"L2", Action::CaptureArea},
                                                     {"L3", Action::PickWindow},
                                                     {"L4", Action::CaptureActiveWindow},
                                                     {"L5", Action::OpenCapturesFolder}};
    std::vector<Action> expected;
    for (const auto &[key, action] : buttons) {
        ASSERT_EQ(daemon.ask("keys " + key), "ok");
        ASSERT_EQ(daemon.ask("keys"), "ok");
        expected.push_back(action);
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions.size() == expected.size(); }, kWaitMs))
            << key.data();
    }
    QTest::qWait(kQuietMs);
    EXPECT_EQ(actions, expected);
}

TEST_F(G15AppletTest, TwoButtonsTogetherOrOtherKeysRunNothing) {
    auto applet = runningApplet();
    for (const QByteArray keys : {"keys L2 L3", "keys", "keys G1", "keys L1", "keys L4 L5 G2", "keys"})
        ASSERT_EQ(daemon.ask(keys), "ok") << keys.data();
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(actions.empty());

    // A key that changes while a button is held is no new press of it.
    ASSERT_EQ(daemon.ask("keys L2"), "ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !actions.empty(); }, kWaitMs));
    ASSERT_EQ(daemon.ask("keys L2 G1"), "ok");
    ASSERT_EQ(daemon.ask("keys L2"), "ok");
    QTest::qWait(kQuietMs);
    EXPECT_EQ(actions, std::vector<Action>{Action::CaptureArea});
}

TEST_F(G15AppletTest, ADaemonThatCannotBeUsedGivesTheNoticeAndLeavesTheAppletOff) {
    QTcpServer stranger; // accepts, and greets as something else
    ASSERT_TRUE(stranger.listen(QHostAddress::LocalHost));
    QObject::connect(&stranger, &QTcpServer::newConnection,
                     [&] { stranger.nextPendingConnection()->write("SSH-2.0-OpenSSH_9.2p1 Debian\r\n"); });
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    for (const QByteArray &address :
         {"127.0.0.1:" + QByteArray::number(closedPort),
          "127.0.0.1:" + QByteArray::number(stranger.serverPort()), QByteArray("127.0.0.1:notaport")}) {
        SCOPED_TRACE(address.toStdString());
        balloons.clear();
        auto applet = makeApplet(address);
        applet->start();
        expectFailureNotice();
        EXPECT_FALSE(applet->isRunning());
    }
    EXPECT_EQ(daemon.clientCount(), 0);
}

TEST_F(G15AppletTest, ADaemonThatGoesAwayEndsTheAppletAndALaterStartWorks) {
    auto applet = runningApplet();
    daemon.kill();
    expectFailureNotice();
    EXPECT_FALSE(applet->isRunning());

    G15Daemon second;
    ASSERT_TRUE(second.isRunning());
    qputenv("SHOTLYN_G15_ADDRESS", second.address());
    applet->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.frameCount() == 2; }, kWaitMs));
    EXPECT_TRUE(applet->isRunning());
    EXPECT_EQ(balloons.size(), 1u);
}

TEST_F(G15AppletTest, StopGivesTheDisplayBackAndStartConnectsAnew) {
    auto applet = runningApplet();
    applet->stop();
    EXPECT_FALSE(applet->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.clientCount() == 0; }, kWaitMs));
    applet->stop(); // stopping a stopped applet changes nothing
    applet->start();
    applet->start(); // a second start while connecting is no second screen
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.frameCount() == 4; }, kWaitMs));
    EXPECT_EQ(daemon.clientCount(), 1);
    EXPECT_EQ(daemon.frame(3), daemon.frame(1));
    EXPECT_TRUE(balloons.empty());
}

TEST_F(G15AppletTest, AnExtraInstanceLeavesTheDisplayAlone) {
    auto applet = makeApplet(daemon.address(), true);
    applet->start();
    QTest::qWait(kQuietMs);
    EXPECT_FALSE(applet->isRunning());
    EXPECT_EQ(daemon.clientCount(), 0);
    EXPECT_EQ(daemon.ask("commands"), "-");
    EXPECT_TRUE(balloons.empty());
}

} // namespace
