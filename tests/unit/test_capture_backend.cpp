// How captures are taken: the back end a session gets, and which files of a portal's answer may be removed.
#include "capture/CaptureBackend.h"
#include "capture/PortalCaptureController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BackendCase {
    const char *capture, *sessionType, *waylandDisplay;
    CaptureBackend expected;
};

TEST(CaptureBackend, ForcedOrChosenByTheSession) {
    const BackendCase cases[] = {
        {nullptr, nullptr, nullptr, CaptureBackend::X11},
        {nullptr, "x11", nullptr, CaptureBackend::X11},
        {nullptr, "tty", nullptr, CaptureBackend::X11},
        {nullptr, "wayland", nullptr, CaptureBackend::Portal},
        {nullptr, "Wayland", nullptr, CaptureBackend::Portal},
        {nullptr, nullptr, "wayland-0", CaptureBackend::Portal}, // XWayland in a session that says nothing
        {nullptr, "x11", "", CaptureBackend::X11},               // an empty WAYLAND_DISPLAY is none
        {"portal", "x11", nullptr, CaptureBackend::Portal},
        {"PORTAL", nullptr, nullptr, CaptureBackend::Portal},
        {"x11", "wayland", "wayland-0", CaptureBackend::X11},
        {"bogus", "wayland", nullptr, CaptureBackend::Portal}, // an unknown value forces nothing
        {"", nullptr, nullptr, CaptureBackend::X11},
    };
    for (const BackendCase &c : cases) {
        QProcessEnvironment environment;
        if (c.capture)
            environment.insert("SHOTLYN_CAPTURE", c.capture);
        if (c.sessionType)
            environment.insert("XDG_SESSION_TYPE", c.sessionType);
        if (c.waylandDisplay)
            environment.insert("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(chooseCaptureBackend(environment), c.expected)
            << "SHOTLYN_CAPTURE=" << (c.capture ? c.capture : "-")
            << " XDG_SESSION_TYPE=" << (c.sessionType ? c.sessionType : "-")
            << " WAYLAND_DISPLAY=" << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

// A portal's file is removed only from the folders where temporary files live.
TEST(PortalPictureFile, RemovedOnlyFromTemporaryFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char *folder : {"cache/shots", "runtime", "cachet", "Pictures"})
        ASSERT_TRUE(dir.mkpath(folder));
    ASSERT_TRUE(QFile::link(dir.filePath("Pictures"), dir.filePath("cache/to-pictures")));
    const QStringList folders{dir.filePath("cache"), dir.filePath("runtime"), "/", ""};

    const struct {
        const char *file;
        bool removable;
    } cases[] = {
        {"cache/a.png", true},
        {"cache/shots/a b ü.png", true},
        {"runtime/a.png", true},
        {"cachet/a.png", false}, // a name that only begins like the folder
        {"Pictures/a.png", false},
        {"cache/../Pictures/a.png", false},
        {"cache/to-pictures/a.png", false}, // a link out of the folder
        {"missing/a.png", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(liesInFolders(dir.filePath(c.file), folders), c.removable) << c.file;
}

TEST(PortalPictureFile, TemporaryFoldersFollowTheEnvironment) {
    QProcessEnvironment environment;
    environment.insert("XDG_CACHE_HOME", "/somewhere/cache");
    environment.insert("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(temporaryFolders(environment),
              (QStringList{QDir::tempPath(), "/somewhere/cache", "/run/user/1000"}));
    EXPECT_EQ(temporaryFolders({}), (QStringList{QDir::tempPath(), QDir::homePath() + "/.cache"}));
}

} // namespace
