/*
 * Unit tests for Autostart, which keeps desktop-entry files that start the program at logon: a
 * permanent and a one-time entry, each in a per-user or an all-users folder. Each test works under
 * a fresh temporary root, resets the class-level first-write state, and then drives Autostart
 * either directly or through applyAutostartAtStartup and followAutorunChoice. It then checks which
 * files remain and what they hold. Exec lines are read back through execArguments, so the tests
 * compare the command a desktop would run rather than its escaped text.
 */
#include "desktop/Autostart.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages (the shared printers need Qt Gui, which this library does not use).
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
// Prints a list as { "a" "b" }, and an empty list as { }, so a failed comparison shows every
// element with its bounds.
inline void PrintTo(const QStringList &l, std::ostream *os) {
    *os << '{';
    for (const QString &s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

namespace {

using Kind = Autostart::Kind;
using Scope = Autostart::Scope;

// A file that cannot be opened reads as an empty array, so a missing entry compares equal to empty
// contents.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first; an ASSERT here ends only this helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The exec text goes in unescaped, e.g. "/old/place/shotlyn" gives the line
// Exec=/old/place/shotlyn.
QByteArray entryNaming(const QByteArray &exec) {
    return "[Desktop Entry]\nType=Application\nName=Shotlyn\nExec=" + exec + "\n";
}

// The command an entry's Exec key stands for, read as a desktop reads it: string escapes first, then the
// quoting of arguments, then %% as a literal %.
QStringList execArguments(const QByteArray &entry) {
    // Every line is scanned regardless of its group and the last Exec= wins, so callers cut off
    // later groups such as [Desktop Action x] first.
    QString value;
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith("Exec="))
            value = QString::fromUtf8(line.mid(5));
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u's'   ? u' '
                     : next == u'n' ? u'\n'
                     : next == u't' ? u'\t'
                     : next == u'r' ? u'\r'
                                    : next;
    }
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool inArgument = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // Inside quotes a backslash takes the next character literally, so the text "a\"b" yields
        // the single argument a"b.
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            inArgument = true;
        } else if (c == u' ' && !quoted) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            current += u'%';
            ++i;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

// The program path contains a space, which forces quoting in the Exec line.
class AutostartTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // root is declared first, so its path already exists when these initializers run.
    QString userFolder = root.path() + "/config/autostart";
    QString allUsersFolder = root.path() + "/etc/xdg/autostart";
    QString program = root.path() + "/new place/shotlyn";

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Clears the first-write state left by earlier tests, so each test's outcome does not
        // depend on the order of tests.
        Autostart::resetFirstWrite();
    }

    Autostart make(const QString &programPath) {
        // Without setAppName the name comes from this title plus "#Autostart", as the first test
        // shows.
        return Autostart(programPath, "Shotlyn v3", userFolder, allUsersFolder);
    }
    Autostart make() { return make(program); }

    // An Autostart named "Shotlyn" whose process has made its first write already.
    Autostart named() {
        // setStartNextLogon(false) with no one-time entry uses up the first write, so later
        // setAutostart calls act at once.
        Autostart autostart = make();
        autostart.setAppName("Shotlyn");
        autostart.setStartNextLogon(false);
        return autostart;
    }

    QStringList filesIn(const QString &folder) const {
        // Hidden files are listed and sorted by name, so leftover scratch files or a stray entry
        // would fail the comparisons.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(AutostartTest, TheNameStartsFromTheApplicationTitle) {
    const Autostart autostart = make();
    EXPECT_EQ(autostart.appName(), "Shotlyn v3#Autostart");
    EXPECT_EQ(autostart.entryPath(Kind::Permanent, Scope::User),
              userFolder + "/Shotlyn v3#Autostart.desktop");
    // A one-time entry adds "-once" before ".desktop".
    EXPECT_EQ(autostart.entryPath(Kind::OneTime, Scope::AllUsers),
              allUsersFolder + "/Shotlyn v3#Autostart-once.desktop");
}

TEST_F(AutostartTest, AnEntryIsPresentWhenItsDesktopEntryHasAnExec) {
    // Spaces around = still count; an empty Exec, a missing Exec, an Exec that appears only in
    // another group, or Hidden=true each mean no entry.
    const struct {
        const char *contents;
        bool present;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/shotlyn\n", true},
        {"[Desktop Entry]\nExec = /usr/bin/shotlyn\n", true},
        {"[Desktop Entry]\nType=Application\nExec=\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Desktop Action x]\nExec=/usr/bin/shotlyn\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/shotlyn\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/usr/bin/shotlyn\nHidden=false\n", true},
    };
    const Autostart autostart = named();
    const QString path = autostart.entryPath(Kind::Permanent, Scope::User);
    for (const auto &c : cases) {
        writeFile(path, c.contents);
        EXPECT_EQ(autostart.hasEntry(Kind::Permanent, Scope::User), c.present) << c.contents;
    }
    QFile::remove(path);
    // With the file removed, autostart() reports false.
    EXPECT_FALSE(autostart.autostart());
}

TEST_F(AutostartTest, StartupRewritesTheEntryWithThisProgramsPath) {
    const QString path = userFolder + "/Shotlyn.desktop";
    // Startup adopts the name of an existing entry ("Shotlyn" rather than the title-based name)
    // and points its Exec at this program.
    writeFile(path, entryNaming("/old/place/shotlyn"));
    Autostart autostart = make();
    applyAutostartAtStartup(autostart, false);
    EXPECT_EQ(autostart.appName(), "Shotlyn");
    EXPECT_FALSE(autostart.isGlobal());
    EXPECT_TRUE(autostart.autostart());
    EXPECT_EQ(execArguments(readFile(path)), QStringList{program});
    EXPECT_EQ(filesIn(userFolder), QStringList{"Shotlyn.desktop"});
}

TEST_F(AutostartTest, StartupRemovesTheOneTimeEntryAndCreatesNothing) {
    // A one-time entry is consumed at startup, and a stored choice of false creates no permanent
    // entry.
    writeFile(userFolder + "/Shotlyn-once.desktop", entryNaming("/old/place/shotlyn"));
    Autostart autostart = make();
    applyAutostartAtStartup(autostart, false);
    EXPECT_FALSE(autostart.startNextLogon());
    EXPECT_FALSE(autostart.autostart());
    EXPECT_EQ(filesIn(userFolder), QStringList{});
}

TEST_F(AutostartTest, StartupLeavesAHiddenEntryAloneWhateverTheStoredChoice) {
    // A desktop records "turned off by the user" as a hidden entry of the same name.
    const QByteArray mask = "[Desktop Entry]\nType=Application\nName=Shotlyn\nExec=shotlyn\nHidden=true\n";
    // Whatever the stored choice is, the hidden entry stays byte for byte and startup returns
    // false.
    for (const bool autorunChosen : {false, true}) {
        Autostart::resetFirstWrite();
        writeFile(userFolder + "/Shotlyn.desktop", mask);
        Autostart autostart = make();
        EXPECT_FALSE(applyAutostartAtStartup(autostart, autorunChosen));
        EXPECT_EQ(readFile(userFolder + "/Shotlyn.desktop"), mask) << autorunChosen;
    }
    // Ticking the choice in the program again is the user's own "on".
    Autostart autostart = named();
    // An explicit choice in the program replaces the hidden entry with one that has no Hidden key.
    followAutorunChoice(autostart, true);
    EXPECT_TRUE(autostart.autostart());
    EXPECT_FALSE(readFile(userFolder + "/Shotlyn.desktop").contains("Hidden"));
}

TEST_F(AutostartTest, StartupReportsTheEntryRatherThanTheStoredChoice) {
    Autostart withEntry = make();
    writeFile(userFolder + "/Shotlyn.desktop", entryNaming("/old/place/shotlyn"));
    // Returns true because an entry exists, even though the stored choice is false.
    EXPECT_TRUE(applyAutostartAtStartup(withEntry, false));
    QFile::remove(userFolder + "/Shotlyn.desktop");
    Autostart::resetFirstWrite();
    Autostart chosen = make();
    // With no entry present, a stored choice of true creates one.
    EXPECT_TRUE(applyAutostartAtStartup(chosen, true));
    EXPECT_TRUE(QFile::exists(userFolder + "/Shotlyn.desktop"));
}

TEST_F(AutostartTest, StartupRewritesOnlyTheExecOfAnEntryAndOnlyWhenItChanges) {
    const QString path = userFolder + "/Shotlyn.desktop";
    const QByteArray usersEntry = "# edited by hand\n[Desktop Entry]\nType=Application\nName=Shotlyn\n"
                                  "Exec=/old/place/shotlyn\nX-GNOME-Autostart-Delay=5\n\n"
                                  "[Desktop Action x]\nExec=other\n";
    writeFile(path, usersEntry);
    // The extra list adds arguments after the program path, so Exec runs program followed by
    // "/portable".
    Autostart autostart(program, "Shotlyn v3", userFolder, allUsersFolder, {"/portable"});
    EXPECT_TRUE(applyAutostartAtStartup(autostart, true));
    const QByteArray rewritten = readFile(path);
    // Cut at the action group, whose own Exec would otherwise win in execArguments.
    EXPECT_EQ(execArguments(rewritten.left(rewritten.indexOf("[Desktop Action"))),
              (QStringList{program, "/portable"}));
    QByteArray expected = usersEntry;
    // Only the Exec line differs; it is replaced by line index 3 of entryContents, and the
    // comment, the delay key and the action group all stay.
    expected.replace("Exec=/old/place/shotlyn\n", autostart.entryContents().split('\n')[3] + '\n');
    EXPECT_EQ(rewritten, expected);

    // The next start finds the entry right and leaves the file untouched.
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-2);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    Autostart::resetFirstWrite();
    Autostart again(program, "Shotlyn v3", userFolder, allUsersFolder, {"/portable"});
    EXPECT_TRUE(applyAutostartAtStartup(again, true));
    EXPECT_EQ(QFileInfo(path).lastModified().toUTC(), past);
    EXPECT_EQ(readFile(path), rewritten);
}

TEST_F(AutostartTest, TheAutorunChoiceWritesAValidEntryAndRemovesItAgain) {
    // Quotes, %, $, backticks, a backslash and spaces must all survive as one unchanged argument.
    const QString awkward = root.path() + "/my \"tools\" 100% $HOME `id` back\\slash/shot lyn";
    Autostart autostart = make(awkward);
    applyAutostartAtStartup(autostart, true);
    const QString path = userFolder + "/Shotlyn.desktop";
    ASSERT_TRUE(autostart.autostart());
    const QByteArray entry = readFile(path);
    EXPECT_EQ(execArguments(entry), QStringList{awkward}) << entry.constData();
    EXPECT_TRUE(entry.contains("Type=Application\n"));
    EXPECT_TRUE(entry.contains("Name=Shotlyn\n"));

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // A missing validator counts as a failure, not a skip.
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is not installed";
    } else {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished());
        const QByteArray output = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << output.constData();
        // The output is checked for "error" as well as the exit code.
        EXPECT_FALSE(output.contains("error")) << output.constData();
    }

    // Turning the choice off deletes the file; turning it on again restores autostart.
    followAutorunChoice(autostart, false);
    EXPECT_FALSE(autostart.autostart());
    EXPECT_FALSE(QFile::exists(path));
    followAutorunChoice(autostart, true);
    EXPECT_TRUE(autostart.autostart());
}

TEST_F(AutostartTest, TheFirstWriteKeepsTheEntryItWrites) {
    // Asked to write an entry that does not exist: nothing is written.
    Autostart autostart = make();
    autostart.setAppName("Shotlyn");
    // The first write to an entry that does not exist returns false and creates nothing; the next
    // call writes it.
    EXPECT_FALSE(autostart.setAutostart(true));
    EXPECT_EQ(filesIn(userFolder), QStringList{});
    EXPECT_TRUE(autostart.setAutostart(true));

    // The one-time entry's first write follows the one-time entry, not the permanent one.
    Autostart::resetFirstWrite();
    // After a reset, the one-time entry's first write returns false and leaves the permanent file
    // in place.
    EXPECT_FALSE(autostart.setStartNextLogon(false));
    EXPECT_EQ(filesIn(userFolder), QStringList{"Shotlyn.desktop"});
}

TEST_F(AutostartTest, RenamingInOtherLetterCaseChangesNothing) {
    Autostart autostart = named();
    autostart.setAutostart(true);
    writeFile(userFolder + "/Shotlyn.desktop", entryNaming("/old/shotlyn"));
    // A rename that differs only in letter case is ignored: the name stays and the file is not
    // rewritten.
    autostart.setAppName("SHOTLYN");
    EXPECT_EQ(autostart.appName(), "Shotlyn");
    EXPECT_EQ(filesIn(userFolder), QStringList{"Shotlyn.desktop"});
    EXPECT_EQ(readFile(userFolder + "/Shotlyn.desktop"), entryNaming("/old/shotlyn"));
}

TEST_F(AutostartTest, RenamingMovesEveryPresentEntry) {
    Autostart autostart = named();
    writeFile(userFolder + "/Shotlyn.desktop", entryNaming("/old/shotlyn"));
    writeFile(userFolder + "/Shotlyn-once.desktop", entryNaming("/old/shotlyn"));
    writeFile(allUsersFolder + "/Shotlyn.desktop", entryNaming("/old/shotlyn"));
    // Every present entry moves, across both folders, and the moved all-users entry's Exec now
    // names this program.
    autostart.setAppName("Shot Tool");
    EXPECT_EQ(autostart.appName(), "Shot Tool");
    EXPECT_EQ(filesIn(userFolder), (QStringList{"Shot Tool-once.desktop", "Shot Tool.desktop"}));
    EXPECT_EQ(filesIn(allUsersFolder), QStringList{"Shot Tool.desktop"});
    EXPECT_TRUE(autostart.autostart());
    EXPECT_TRUE(autostart.startNextLogon());
    EXPECT_EQ(execArguments(readFile(allUsersFolder + "/Shot Tool.desktop")), QStringList{program});
}

TEST_F(AutostartTest, ANameThatLeadsOutOfTheFolderNamesNoEntry) {
    Autostart autostart = named();
    autostart.setAutostart(true);
    // A name containing ../ gives an empty path, so writes fail and no file is created outside the
    // folder.
    autostart.setAppName("../escaped");
    EXPECT_TRUE(autostart.entryPath(Kind::Permanent, Scope::User).isEmpty());
    EXPECT_FALSE(autostart.setAutostart(true));
    EXPECT_FALSE(autostart.autostart());
    // The entry stays under the old name, and nothing was written beside the folder.
    EXPECT_EQ(filesIn(userFolder), QStringList{"Shotlyn.desktop"});
    EXPECT_EQ(filesIn(root.path() + "/config"), QStringList{"autostart"});
}

TEST_F(AutostartTest, GoingGlobalWithoutWriteAccessStaysPerUser) {
    // A plain file at etc makes the all-users folder impossible to create, so the scope change
    // fails and both entries remain.
    writeFile(root.path() + "/etc", "a file, so no folder can be made below it");
    Autostart autostart = named();
    autostart.setAutostart(true);
    autostart.setStartNextLogon(true);
    autostart.setGlobal(true);
    EXPECT_FALSE(autostart.isGlobal());
    EXPECT_EQ(filesIn(userFolder), (QStringList{"Shotlyn-once.desktop", "Shotlyn.desktop"}));
    EXPECT_TRUE(autostart.autostart());
}

TEST_F(AutostartTest, ChangingTheScopeMovesTheEntries) {
    Autostart autostart = named();
    writeFile(userFolder + "/Shotlyn.desktop", entryNaming("/old/shotlyn"));
    writeFile(userFolder + "/Shotlyn-once.desktop", entryNaming("/old/shotlyn"));
    autostart.setGlobal(true);
    EXPECT_TRUE(autostart.isGlobal());
    EXPECT_EQ(filesIn(userFolder), QStringList{});
    // The probe's scratch folder is gone again.
    EXPECT_EQ(filesIn(allUsersFolder), (QStringList{"Shotlyn-once.desktop", "Shotlyn.desktop"}));
    EXPECT_EQ(execArguments(readFile(allUsersFolder + "/Shotlyn.desktop")), QStringList{program});
    EXPECT_TRUE(autostart.autostart());
    EXPECT_TRUE(autostart.startNextLogon());

    // With the one-time entry gone first, only the permanent entry moves back.
    autostart.setStartNextLogon(false);
    autostart.setGlobal(false);
    EXPECT_FALSE(autostart.isGlobal());
    EXPECT_EQ(filesIn(allUsersFolder), QStringList{});
    EXPECT_EQ(filesIn(userFolder), QStringList{"Shotlyn.desktop"});
}

TEST_F(AutostartTest, AnEntryThatCannotBeWrittenElsewhereStaysWhereItWas) {
    Autostart autostart = named();
    autostart.setAutostart(true);
    // A folder in the way makes writing the new entry fail.
    ASSERT_TRUE(QDir().mkpath(allUsersFolder + "/Shotlyn.desktop"));
    autostart.setGlobal(true);
    EXPECT_TRUE(autostart.isGlobal());
    EXPECT_TRUE(autostart.hasEntry(Kind::Permanent, Scope::User));

    autostart.setGlobal(false);
    // The same folder trick blocks the rename, and after renaming back the entry is still found.
    ASSERT_TRUE(QDir().mkpath(userFolder + "/Renamed.desktop"));
    autostart.setAppName("Renamed");
    autostart.setAppName("Shotlyn");
    EXPECT_TRUE(autostart.autostart());
}

TEST(AutostartFolders, TheUserFolderFollowsXdgConfigHome) {
    // The variable is saved and restored so that later tests see the environment unchanged.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(Autostart::defaultUserFolder(), "/somewhere/config/autostart");
    // A relative XDG_CONFIG_HOME is ignored, giving the same fallback as an unset one.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(Autostart::defaultUserFolder(), QDir::homePath() + "/.config/autostart");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Autostart::defaultUserFolder(), QDir::homePath() + "/.config/autostart");
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(Autostart::defaultAllUsersFolder(), "/etc/xdg/autostart");
}

} // namespace
