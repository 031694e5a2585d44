// Shotlyn installed as a desktop program: what the install puts where, and whether desktops and their tools
// take it.
#include "ManPage.h"
#include "QtPrinters.h"
#include "app/Icons.h"
#include "app/Usage.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString kAppId = QStringLiteral("org.shotlyn.Shotlyn");
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &args,
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return {-1, {}, p.errorString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// `cmake --install` of this build tree with prefix /usr into a scratch DESTDIR, once for the suite.
class InstalledProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = new QTemporaryDir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", s_root->path());
        s_install = run(SHOTLYN_CMAKE, {"--install", SHOTLYN_BUILD_DIR, "--prefix", "/usr"}, env);
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(s_install.exitCode, 0) << s_install.out.toStdString() << s_install.err.toStdString();
    }

    static QString installed(const QString &relative) { return s_root->path() + "/usr/" + relative; }
    static QString desktopEntry() { return installed("share/applications/" + kAppId + ".desktop"); }

    static inline QTemporaryDir *s_root = nullptr;
    static inline Outcome s_install;
};

// The groups of a desktop entry, each a map of its keys.
std::map<QString, std::map<QString, QString>> readDesktopEntry(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::map<QString, std::map<QString, QString>> groups;
    QString group;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[') && line.endsWith(']'))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype eq = line.indexOf('='); eq > 0 && !line.startsWith('#'))
            groups[group][line.left(eq)] = line.mid(eq + 1);
    }
    return groups;
}

QStringList listValue(const QString &value) {
    return value.split(';', Qt::SkipEmptyParts);
}

TEST_F(InstalledProgram, PutsEachPieceWhereDesktopsLookForIt) {
    QStringList expected = {
        "bin/shotlyn",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/mime/packages/" + kAppId + ".xml",
        "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "share/man/man1/shotlyn.1.gz",
        "share/doc/shotlyn/copyright",
        "share/doc/shotlyn/changelog.gz",
    };
    for (const int size : kIconSizes)
        expected.append(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));

    QStringList found;
    const QString usr = installed({});
    for (QDirIterator it(s_root->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        found.append(it.next().startsWith(usr) ? it.filePath().mid(usr.size()) : it.filePath());
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(QFileInfo(installed("bin/shotlyn")).isExecutable());

    for (const int size : kIconSizes) {
        const QImage icon(
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId)));
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0)
            << "a corner of the " << size << " px icon is not transparent";
    }
}

TEST_F(InstalledProgram, DesktopEntryAndAppStreamDataValidate) {
    const Outcome desktop = run("desktop-file-validate", {desktopEntry()});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out.toStdString() << desktop.err.toStdString();
    EXPECT_TRUE(desktop.out.isEmpty()) << desktop.out.toStdString();

    const Outcome metainfo = run(
        "appstreamcli", {"validate", "--no-net", installed("share/metainfo/" + kAppId + ".metainfo.xml")});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString() << metainfo.err.toStdString();
    // The whole tree: the component, its desktop entry and its icons together.
    const Outcome tree = run("appstreamcli", {"validate-tree", "--no-net", s_root->path()});
    EXPECT_EQ(tree.exitCode, 0) << tree.out.toStdString() << tree.err.toStdString();
}

TEST_F(InstalledProgram, DesktopEntryOpensPicturesAndRunsTheCommandLineActions) {
    auto groups = readDesktopEntry(desktopEntry());
    auto &entry = groups["Desktop Entry"];
    EXPECT_EQ(entry["Name"], "Shotlyn");
    EXPECT_EQ(entry["Exec"], "shotlyn %F");
    EXPECT_EQ(entry["Icon"], kAppId);
    const QStringList types = listValue(entry["MimeType"]);
    for (const char *type : {"image/png", "image/jpeg", "image/bmp", "application/x-sxcu"})
        EXPECT_TRUE(types.contains(type)) << type;
    // The uploader files' type is one the desktop learns from the package.
    QFile mime(installed("share/mime/packages/" + kAppId + ".xml"));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QByteArray declared = mime.readAll();
    EXPECT_TRUE(declared.contains("type=\"application/x-sxcu\"") && declared.contains("pattern=\"*.sxcu\""))
        << declared.toStdString();

    QStringList switches;
    for (const usage::Section &section : usage::commandLine().sections) {
        for (const usage::Entry &e : section.entries)
            switches.append(QString::fromStdString(e.term));
    }
    const QStringList actions = listValue(entry["Actions"]);
    EXPECT_EQ(actions, QStringList({"capture-area", "capture-window", "pick-window", "paste"}));
    for (const QString &action : actions) {
        auto &group = groups["Desktop Action " + action];
        EXPECT_FALSE(group["Name"].isEmpty()) << action.toStdString();
        EXPECT_EQ(group["Exec"], "shotlyn --" + action);
        EXPECT_TRUE(switches.contains("--" + action)) << "the program has no --" << action.toStdString();
    }
}

TEST_F(InstalledProgram, ManualPageSaysWhatHelpSays) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "400"); // no line breaks or hyphens inside an entry
    const Outcome man =
        run("man", {"--warnings", "-E", "ascii", "-l", installed("share/man/man1/shotlyn.1.gz")}, env);
    ASSERT_EQ(man.exitCode, 0) << man.err.toStdString();
    EXPECT_TRUE(man.err.isEmpty()) << man.err.toStdString();
    const QString page = man.out.simplified();
    for (const char *heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ACTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES"})
        EXPECT_TRUE(page.contains(heading)) << heading;

    const Outcome help = run(installed("bin/shotlyn"), {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    // Every switch and variable that --help names, and each of its descriptions as a whole.
    static const QRegularExpression names(
        QStringLiteral("(--[a-z-]+|/portable|\\b[A-Z][A-Z0-9_]*_[A-Z0-9_]+\\b)"));
    int count = 0;
    for (auto it = names.globalMatch(help.out); it.hasNext(); ++count) {
        const QString name = it.next().captured();
        EXPECT_TRUE(page.contains(name)) << name.toStdString();
    }
    EXPECT_GT(count, 20);
    for (const usage::Section &section : usage::commandLine().sections) {
        for (const usage::Entry &e : section.entries)
            EXPECT_TRUE(page.contains(QString::fromStdString(e.text).simplified())) << e.text;
    }
}

TEST_F(InstalledProgram, IconIsTheTrayIcon) {
    const QImage svg = QImage(installed("share/icons/hicolor/64x64/apps/" + kAppId + ".png"))
                           .convertToFormat(QImage::Format_ARGB32);
    const QImage tray =
        icons::make(icons::Glyph::App).pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(svg.size(), tray.size());
    // The two renderers antialias edges a little differently; shapes and colours must agree.
    long difference = 0;
    int opaque = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QColor a = svg.pixelColor(x, y);
            const QColor b = tray.pixelColor(x, y);
            difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                          std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            opaque += b.alpha() == 255;
        }
    }
    EXPECT_GT(opaque, 64 * 64 / 3);
    EXPECT_LT(double(difference) / (64 * 64 * 4), 2.0);
}

TEST(ManPage, EscapesWhatRoffWouldRead) {
    const struct {
        const char *text;
        const char *roff;
    } cases[] = {
        {"--upload FILE", "\\-\\-upload FILE"},
        {"tool-tips and a-b", "tool-tips and a-b"},
        {"show it (-h)", "show it (\\-h)"},
        {".hidden", "\\&.hidden"},
        {"'quoted' text", "\\&'quoted' text"},
        {"a.b 'c'", "a.b 'c'"},
        {"C:\\dir", "C:\\edir"},
        {"one\n.two", "one\n\\&.two"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manpage::escape(c.text), c.roff) << c.text;
}

TEST(ManPage, MarksTermsByTheirKind) {
    usage::Usage u;
    u.program = "prog";
    u.summary = "do things";
    u.synopsis = {"[FILE...] [/portable]"};
    u.description = "Does things.";
    u.sections = {
        {"Options", usage::TermStyle::Syntax, "", {{"--upload FILE...", "send"}, {"--help, -h", "help"}}},
        {"Environment", usage::TermStyle::Name, "", {{"PROG_URL", "where"}}},
        {"Files", usage::TermStyle::Path, "", {{"~/.prog/a-b", "data"}}},
        {"Exit status", usage::TermStyle::Plain, "", {{"2", "bad use"}}}};
    const std::string page = manpage::format(u, "1.0");
    for (const char *line : {
             ".TH PROG 1 \"\" \"Shotlyn 1.0\" \"User Commands\"\n.SH NAME\nprog \\- do things\n",
             ".SH SYNOPSIS\n\\fBprog\\fR [\\fIFILE\\fR...] [\\fB/portable\\fR]\n",
             ".TP\n\\fB\\-\\-upload\\fR \\fIFILE\\fR...\nsend\n",
             ".TP\n\\fB\\-\\-help\\fR, \\fB\\-h\\fR\nhelp\n",
             ".SH ENVIRONMENT\n.TP\n\\fBPROG_URL\\fR\nwhere\n",
             ".SH FILES\n.TP\n\\fI~/.prog/a-b\\fR\ndata\n",
             ".SH EXIT STATUS\n.TP\n2\nbad use\n",
         })
        EXPECT_NE(page.find(line), std::string::npos) << line << "\nin\n" << page;
}

} // namespace
