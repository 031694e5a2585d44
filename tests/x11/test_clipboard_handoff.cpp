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

QString Clipboard() {
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Keepers started from this test's environment (found by its private runtime folder).
int Keepers(const QString &runtimeFolder) {
    int count = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline"), environ("/proc/" + pid + "/environ");
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("--keep-clipboard"))
            continue;
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(runtimeFolder.toUtf8()))
            ++count;
    }
    return count;
}

TEST(ClipboardHandoff, LinkOutlivesTheProgramUntilAnotherProgramTakesTheClipboard) {
    ImageHost host;
    ASSERT_TRUE(host.IsRunning());
    ProgramWorld world;
    ASSERT_TRUE(
        world.WriteSettings("<settingsCopyClip>1</settingsCopyClip>\n<settingsCloseApp>1</settingsCloseApp>\n"
                            "<settingsCheckNewV>0</settingsCheckNewV>\n"));
    QImage picture(16, 16, QImage::Format_RGB888);
    picture.fill(Qt::magenta);
    ASSERT_TRUE(picture.save(world.Path("pic.png")));

    QProcess shotlyn;
    world.Prepare(shotlyn);
    QProcessEnvironment env = world.env;
    env.insert("SHOTLYN_API_URL", host.BaseUrl().toString());
    env.insert("SHOTLYN_SITE_URL", host.BaseUrl().toString());
    env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
    shotlyn.setProcessEnvironment(env);
    shotlyn.start(SHOTLYN_BINARY, {world.Path("pic.png")});
    ASSERT_TRUE(shotlyn.waitForFinished(30000)) << "the drain rule did not end the program";
    EXPECT_EQ(shotlyn.exitCode(), 0);

    const QString link = Clipboard();
    EXPECT_TRUE(link.startsWith(host.BaseUrl().toString() + "/") && link.endsWith(".png"))
        << link.toStdString();
    EXPECT_EQ(Keepers(world.Path("runtime")), 1);

    QProcess other;
    other.start("xclip", {"-selection", "clipboard", "-loops", "1"});
    ASSERT_TRUE(other.waitForStarted(5000));
    other.write("another program's text");
    other.closeWriteChannel();
    other.waitForFinished(5000); // xclip forks: the owner stays in the background
    EXPECT_TRUE(WaitFor([&] { return Keepers(world.Path("runtime")) == 0; }))
        << "the keeper did not step aside";
    EXPECT_EQ(Clipboard(), "another program's text");
}

} // namespace
