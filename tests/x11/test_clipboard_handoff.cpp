// The link copied after the last upload stays on the clipboard after the program has ended.
#include "ImageHost.h"
#include "ProgramWorld.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Reads the clipboard text through xclip, waiting at most 5 seconds, and returns whatever xclip
// printed by then.
QString clipboard() {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Keepers started from this test's environment (found by its private runtime folder).
int keepers(const QString &runtimeFolder) {
    int count = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline"), environ("/proc/" + pid + "/environ");
        // A process counts only if its command line holds "--keep-clipboard" and its environment
        // holds this test's runtime folder, so keepers from other environments on the same display
        // are not counted; processes whose files cannot be opened are skipped.
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("--keep-clipboard"))
            continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(runtimeFolder.toUtf8()))
            ++count;
    }
    return count;
}

TEST(ClipboardHandoff, LinkOutlivesTheProgramUntilAnotherProgramTakesTheClipboard) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning());
    ProgramWorld world;
    ASSERT_TRUE(
        world.writeSettings("<settingsCopyClip>1</settingsCopyClip>\n<settingsCloseApp>1</settingsCloseApp>\n"
                            "<settingsCheckNewV>0</settingsCheckNewV>\n"));
    QImage picture(16, 16, QImage::Format_RGB888);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(world.path("pic.png")));

    QProcess shotlyn;
    world.prepare(shotlyn);
    // The upload variables go into a copy, so world.env itself keeps none of them.
    QProcessEnvironment env = world.env;
    env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_SERVICE", "v2"); // the old API's requests are checked here
    env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
    shotlyn.setProcessEnvironment(env);
    shotlyn.start(SHOTLYN_BINARY, {world.path("pic.png")});
    ASSERT_TRUE(shotlyn.waitForFinished(30000)) << "the drain rule did not end the program";
    EXPECT_EQ(shotlyn.exitCode(), 0);

    // Read only after the program has exited, so the link must come from whatever process still
    // owns the clipboard.
    const QString link = clipboard();
    EXPECT_TRUE(link.startsWith(host.baseUrl().toString() + "/") && link.endsWith(".png"))
        << link.toStdString();
    // Exactly one keeper from this environment must be holding the link.
    EXPECT_EQ(keepers(world.path("runtime")), 1);

    QProcess other;
    // "-loops 1" makes xclip serve a single request and then exit; writing to it takes the
    // clipboard away from the keeper.
    other.start("xclip", {"-selection", "clipboard", "-loops", "1"});
    ASSERT_TRUE(other.waitForStarted(5000));
    other.write("another program's text");
    other.closeWriteChannel();
    other.waitForFinished(5000); // xclip forks: the owner stays in the background
    // Losing the clipboard must make the keeper exit, so the count falls to zero.
    EXPECT_TRUE(waitFor([&] { return keepers(world.path("runtime")) == 0; }))
        << "the keeper did not step aside";
    EXPECT_EQ(clipboard(), "another program's text");
}

} // namespace
