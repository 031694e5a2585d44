// The Debian package as a user gets it: built by CPack from this build tree (the `deb` fixture), unpacked
// into a scratch root with dpkg-deb and run from there, and checked with lintian.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &args,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
            const QString &folder = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(180000))
        return {-1, {}, p.errorString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QStringList debs =
            QDir(SHOTLYN_DEB_DIR).entryList({"shotlyn_" SHOTLYN_VERSION "_*.deb"}, QDir::Files);
        s_deb = debs.size() == 1 ? QString(SHOTLYN_DEB_DIR "/") + debs.first() : QString();
        s_root = new QTemporaryDir;
        if (!s_deb.isEmpty())
            s_unpacked = run("dpkg-deb", {"-x", s_deb, s_root->path()}).exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(s_deb.isEmpty()) << "no single shotlyn_" SHOTLYN_VERSION "_*.deb in " SHOTLYN_DEB_DIR;
        ASSERT_TRUE(s_unpacked);
    }

    static QString program() { return s_root->path() + "/usr/bin/shotlyn"; }

    static inline QString s_deb;
    static inline QTemporaryDir *s_root = nullptr;
    static inline bool s_unpacked = false;
};

TEST_F(DebianPackage, NamedAndDescribedForDpkg) {
    const QString arch = run("dpkg", {"--print-architecture"}).out.trimmed();
    EXPECT_EQ(QFileInfo(s_deb).fileName(), QStringLiteral("shotlyn_%1_%2.deb").arg(SHOTLYN_VERSION, arch));

    const Outcome fields =
        run("dpkg-deb", {"--field", s_deb, "Package", "Version", "Architecture", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.toStdString();
    EXPECT_TRUE(fields.out.contains("Package: shotlyn\n")) << fields.out.toStdString();
    EXPECT_TRUE(fields.out.contains("Version: " SHOTLYN_VERSION "\n"));
    EXPECT_TRUE(fields.out.contains("Architecture: " + arch + "\n"));
    // Computed from the binary's libraries, with versions; the platform plugin is loaded by name.
    for (const char *dependency : {"libc6 (>=", "libqt6widgets6 (>=", "libcurl4 (>=", "libpng16-16 (>=",
                                   "libjpeg62-turbo (>=", "libxcb1", "qt6-qpa-plugins"})
        EXPECT_TRUE(fields.out.contains(dependency))
            << dependency << " missing in " << fields.out.toStdString();
}

TEST_F(DebianPackage, ProgramKnowsNothingOfTheBuildTree) {
    const Outcome version = run(program(), {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, "Shotlyn " SHOTLYN_VERSION "\n");

    QFile binary(program());
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    const QByteArray bytes = binary.readAll();
    for (const char *tree : {SHOTLYN_BUILD_DIR, SHOTLYN_SOURCE_DIR})
        EXPECT_FALSE(bytes.contains(tree)) << "the installed program names " << tree;
    const Outcome dynamic = run("readelf", {"--dynamic", program()});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err.toStdString();
    EXPECT_FALSE(dynamic.out.contains("RPATH") || dynamic.out.contains("RUNPATH"))
        << dynamic.out.toStdString();
}

TEST_F(DebianPackage, UploadsFromTheUnpackedRoot) {
    ImageHost host;
    ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
    QTemporaryDir home;
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(home.filePath("shot.png"), "PNG"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
    env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const Outcome upload = run(program(), {"--upload", "shot.png"}, env, home.path());
    EXPECT_EQ(upload.exitCode, 0) << upload.err.toStdString();
    EXPECT_TRUE(upload.out.startsWith(host.baseUrl().toString() + "/") && upload.out.endsWith(".png\n"))
        << upload.out.toStdString();
    EXPECT_EQ(host.requests().size(), 1);
    EXPECT_TRUE(QFile::exists(home.filePath("data/Shotlyn/SendLog.log")));
}

TEST_F(DebianPackage, LintianFindsNoErrors) {
    const Outcome lintian = run("lintian", {"--fail-on", "error", "--no-tag-display-limit", s_deb});
    std::cout << lintian.out.toStdString() << std::flush; // the warnings, for the record
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    EXPECT_FALSE(lintian.out.contains("\nE: ") || lintian.out.startsWith("E: ")) << lintian.out.toStdString();
}

} // namespace
