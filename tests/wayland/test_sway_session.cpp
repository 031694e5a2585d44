// The session of tests/wayland/with-sway itself: a client's pixels reach grim and the Screenshot portal
// exactly, and the seat's pointer presses, drags and releases at exactly the points it is told.
#include "SwaySession.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// One non-interactive Screenshot request: the request path is predicted and its Response subscribed before
// the call, as a careful client does.
class PortalScreenshot : public QObject {
    Q_OBJECT
public:
    // Waits for the portal's answer; true when it came in time.
    bool take(const QString &token) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString sender = bus.baseService().mid(1).replace('.', '_');
        const QString requestPath = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        bus.connect("org.freedesktop.portal.Desktop", requestPath, "org.freedesktop.portal.Request",
                    "Response", this, SLOT(onResponse(uint, QVariantMap)));
        QDBusInterface portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                              "org.freedesktop.portal.Screenshot", bus);
        const QDBusReply<QDBusObjectPath> handle = portal.call(
            "Screenshot", QString(), QVariantMap{{"handle_token", token}, {"interactive", false}});
        if (!handle.isValid()) {
            error = handle.error().message();
            return false;
        }
        EXPECT_EQ(handle.value().path(), requestPath);
        QElapsedTimer timer;
        timer.start();
        while (!answered && timer.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return answered;
    }

    bool answered = false;
    uint response = 99;
    QString uri;
    QString error;

private slots:
    void onResponse(uint code, const QVariantMap &results) {
        answered = true;
        response = code;
        uri = results.value("uri").toString();
    }
};

TEST(SwaySession, GrimReadsExactlyTheClientsPixels) {
    PatternClient client;
    ASSERT_TRUE(client.isShown()) << "the pattern window is not full-screen on the 800x600 output";
    ASSERT_TRUE(client.waitUntilPainted());
    const PatternDifference d = compareWithPattern(grimOutput(), QRect(0, 0, 800, 600));
    EXPECT_EQ(d.wrong, 0) << "first wrong pixel at " << d.first.x() << "," << d.first.y();
}

TEST(SwaySession, ThePortalsScreenshotHoldsExactlyTheClientsPixels) {
    PatternClient client;
    ASSERT_TRUE(client.isShown());
    ASSERT_TRUE(client.waitUntilPainted());
    for (const QString token :
         {"first", "second"}) { // the portal answers a second request of the same client
        PortalScreenshot shot;
        ASSERT_TRUE(shot.take("shotlyntest_" + token)) << shot.error.toStdString();
        ASSERT_EQ(shot.response, 0u);
        const QUrl uri(shot.uri);
        ASSERT_TRUE(uri.isLocalFile()) << shot.uri.toStdString();
        const QImage picture(uri.toLocalFile());
        QFile::remove(uri.toLocalFile()); // the client's to clean up, as the picture is in /tmp
        const PatternDifference d = compareWithPattern(picture, QRect(0, 0, 800, 600));
        EXPECT_EQ(d.wrong, 0) << "first wrong pixel at " << d.first.x() << "," << d.first.y() << " of "
                              << picture.width() << "x" << picture.height();
    }
}

// What the pattern window printed of presses and releases, once it has printed this many lines.
QString clientReport(PatternClient &client, int lines) {
    QString out;
    waitFor([&] {
        client.process().waitForReadyRead(50);
        out += client.readOutput();
        return out.count('\n') >= lines;
    });
    return out;
}

TEST(SwaySession, ThePointerPressesDragsAndReleasesWhereItIsTold) {
    PatternClient client;
    ASSERT_TRUE(client.isShown());
    ASSERT_TRUE(client.waitUntilPainted());
    ASSERT_TRUE(dragWithPointer({120, 90}, {701, 555}));
    EXPECT_EQ(clientReport(client, 2), "press 120 90\nrelease 701 555\n");
    // sway's own seat commands press and release the same pointer.
    ASSERT_TRUE(swaymsg({"seat", "-", "cursor", "set", "0", "599"}));
    ASSERT_TRUE(swaymsg({"seat", "-", "cursor", "press", "button1"}));
    ASSERT_TRUE(swaymsg({"seat", "-", "cursor", "release", "button1"}));
    EXPECT_EQ(clientReport(client, 2), "press 0 599\nrelease 0 599\n");
    // The pointer left on the output is not part of what a capture reads.
    const PatternDifference d = compareWithPattern(grimOutput(), QRect(0, 0, 800, 600));
    EXPECT_EQ(d.wrong, 0) << "first wrong pixel at " << d.first.x() << "," << d.first.y();
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--pattern") == 0)
        return runPatternWindow(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_sway_session.moc"
