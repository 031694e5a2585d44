// The Debian package as a user gets it: built by CPack from this build tree (the `deb` fixture), unpacked
// into a scratch root with dpkg-deb and run from there, and checked with lintian.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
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
        run("dpkg-deb", {"--field", s_deb, "Package", "Version", "Architecture", "Depends", "Recommends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.toStdString();
    EXPECT_TRUE(fields.out.contains("Package: shotlyn\n")) << fields.out.toStdString();
    EXPECT_TRUE(fields.out.contains("Version: " SHOTLYN_VERSION "\n"));
    EXPECT_TRUE(fields.out.contains("Architecture: " + arch + "\n"));
    // Computed from the binary's libraries, with versions; the platform plugin is loaded by name.
    for (const char *dependency : {"libc6 (>=", "libqt6widgets6 (>=", "libcurl4 (>=", "libpng16-16 (>=",
                                   "libjpeg62-turbo (>=", "libxcb1", "qt6-qpa-plugins"})
        EXPECT_TRUE(fields.out.contains(dependency))
            << dependency << " missing in " << fields.out.toStdString();
    // Wanted, not needed: the browser opener, and the portal that captures on Wayland.
    EXPECT_TRUE(fields.out.contains("Recommends: xdg-utils, xdg-desktop-portal\n"))
        << fields.out.toStdString();
}

TEST_F(DebianPackage, ProgramKnowsNothingOfTheBuildTree) {
    const Outcome version = run(program(), {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith("Shotlyn " SHOTLYN_VERSION "\n")) << version.out.toStdString();

    // The sanitizers keep each source file's path for their reports; such a build is never shipped.
    if (!SHOTLYN_INSTRUMENTED) {
        QFile binary(program());
        ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
        const QByteArray bytes = binary.readAll();
        for (const char *tree : {SHOTLYN_BUILD_DIR, SHOTLYN_SOURCE_DIR})
            EXPECT_FALSE(bytes.contains(tree)) << "the installed program names " << tree;
    }
    const Outcome dynamic = run("readelf", {"--dynamic", program()});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err.toStdString();
    EXPECT_FALSE(dynamic.out.contains("RPATH") || dynamic.out.contains("RUNPATH"))
        << dynamic.out.toStdString();
}

QString readText(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

// The licence paragraph of a Debian copyright file as plain text: one space of indent off, "." for a blank
// line.
QString dep5LicenceText(const QString &copyright, const QString &name) {
    const qsizetype start = copyright.indexOf("\n\nLicense: " + name + "\n");
    if (start < 0)
        return {};
    QStringList lines;
    for (const QString &line : copyright.mid(start + 2).split('\n').mid(1)) {
        if (!line.startsWith(' '))
            break;
        lines.append(line == " ." ? QString() : line.mid(1));
    }
    return lines.join('\n');
}

TEST_F(DebianPackage, FreeSoftwareUnderTheMitLicence) {
    EXPECT_TRUE(run(program(), {"--version"}).out.contains("MIT licence"));

    const QString copyright = readText(s_root->path() + "/usr/share/doc/shotlyn/copyright");
    EXPECT_TRUE(copyright.contains("\nFiles: *\nCopyright: 2026 Shotlyn developers\nLicense: MIT\n"))
        << copyright.toStdString();
    EXPECT_FALSE(copyright.contains("LicenseRef"));
    // The package carries the licence of the source tree, word for word.
    const QString licence = readText(SHOTLYN_SOURCE_DIR "/LICENSE");
    const QString permission = licence.mid(licence.indexOf("Permission is hereby granted")).trimmed();
    EXPECT_TRUE(licence.startsWith("MIT License\n\nCopyright (c) 2026 Shotlyn developers\n"));
    EXPECT_EQ(dep5LicenceText(copyright, "MIT"), permission);

    const QString metainfo =
        readText(s_root->path() + "/usr/share/metainfo/org.shotlyn.Shotlyn.metainfo.xml");
    EXPECT_TRUE(metainfo.contains("<project_license>MIT</project_license>"));
    EXPECT_TRUE(metainfo.contains("<release version=\"" SHOTLYN_VERSION "\" date=\""))
        << "no AppStream release entry for " SHOTLYN_VERSION;

    const Outcome maintainer = run("dpkg-deb", {"--field", s_deb, "Maintainer"});
    EXPECT_EQ(maintainer.out, "Shotlyn developers <dev@shotlyn.org>\n");
}

// What lintian and hardening-check look for: fortified libc calls, the stack protector, relocations made
// read-only and bound at start-up, and a position-independent program.
TEST_F(DebianPackage, ProgramIsHardenedAsTheDistributionBuildsItsOwn) {
    if (!SHOTLYN_HARDENED)
        GTEST_SKIP() << "this build tree is built without the distribution's hardening (sanitizers)";
    const Outcome elf = run(
        "readelf", {"--wide", "--file-header", "--program-headers", "--dynamic", "--dyn-syms", program()});
    ASSERT_EQ(elf.exitCode, 0) << elf.err.toStdString();
    const QString &out = elf.out;
    EXPECT_TRUE(out.contains(QRegularExpression(R"(Type:\s+DYN )"))) << "not position-independent";
    EXPECT_TRUE(out.contains(QRegularExpression(R"(\(FLAGS_1\)\s+Flags:.* PIE)")));
    EXPECT_TRUE(out.contains(QRegularExpression(R"(\n\s+GNU_RELRO )"))) << "no read-only relocations";
    EXPECT_TRUE(
        out.contains(QRegularExpression(R"(\(FLAGS\)\s+Flags:.*BIND_NOW|\(FLAGS_1\)\s+Flags:.* NOW)")))
        << "relocations are not bound at start-up";
    EXPECT_TRUE(out.contains(QRegularExpression(R"( __stack_chk_fail\b)"))) << "no stack protector";
    EXPECT_TRUE(out.contains(QRegularExpression(R"( __\w+_chk\b)"))) << "no fortified libc calls";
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
    env.insert("SHOTLYN_SERVICE", "v2"); // the old API's requests are checked here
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
    if (SHOTLYN_HARDENED) {
        EXPECT_FALSE(lintian.out.contains("hardening-no-")) << lintian.out.toStdString();
    }
}

} // namespace
