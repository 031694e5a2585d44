/*
 * Tests SettingsStore, which holds a fixed set of boolean, integer and string settings and reads
 * and writes them as one settings.xml file in the folder given to setDataFolder. The fixture gives
 * each test a fresh temporary folder; loadSettings reads the file there and saveSettings writes
 * it. The tests pin the default file byte for byte, the tolerant reading of odd values, the
 * keeping aside of damaged or unreadable files before the first save, refused string values,
 * merging with saves from another instance, failure on a full disk, links to the file, and bytes
 * that are not UTF-8.
 */
#include "settings/SettingsStore.h"

#include "FileSizeLimit.h"
#include "QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <variant>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty array stands for a file that cannot be opened, so a missing fixture fails the
// comparison instead of throwing.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here ends only this helper, not the calling test, since fatal assertions return
// from the current function.
void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Each test starts on an empty folder, so loadSettings finds no file unless the test writes
    // one first.
    void SetUp() override { store.setDataFolder(dir.path() + QLatin1Char('/')); }
    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.xml")); }

    QTemporaryDir dir;
    SettingsStore store;
};

// With no file, loading succeeds and keeps the defaults; the saved file must match the fixture
// exactly, CR LF line endings included, and be readable and writable by its owner only (mode
// 0600).
TEST_F(SettingsStoreTest, DefaultFileIsWrittenByteForByte) {
    ASSERT_TRUE(store.loadSettings()); // no file: defaults, no error
    ASSERT_TRUE(store.saveSettings());
    const QByteArray expected = readAll(QStringLiteral(SHOTLYN_FIXTURES "/settings-default.xml"));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(readAll(settingsPath()), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Every setting as "spelling=value", in file order.
QStringList allValues(const SettingsStore &store) {
    // Boolean and integer values go through the number form of arg, so a boolean shows as 1 or 0;
    // the tables are walked in declaration order.
    QStringList values;
    for (const auto &row : kBoolSettings)
        values << QString("%1=%2").arg(row.spelling).arg(store.value(row.key));
    for (const auto &row : kIntSettings)
        values << QString("%1=%2").arg(row.spelling).arg(store.value(row.key));
    for (const auto &row : kStringSettings)
        values << QString("%1=%2").arg(row.spelling, store.value(row.key));
    return values;
}

// Each key is written on its line of the default file, and a changed value of it is read back alone: the
// file is the default one with that line changed, and every other key keeps its default.
TEST_F(SettingsStoreTest, EveryKeyRoundTripsWithItsDefaultAndAChangedValue) {
    const QByteArray defaultFile = readAll(QStringLiteral(SHOTLYN_FIXTURES "/settings-default.xml"));
    ASSERT_FALSE(defaultFile.isEmpty());
    // 46 keys in all across the three tables; a key added to a table must also be added to the
    // fixture, or this count and the byte comparison below fail.
    EXPECT_EQ(std::size(kBoolSettings) + std::size(kIntSettings) + std::size(kStringSettings), 46u);
    const QStringList defaults = allValues(store);
    ASSERT_EQ(store.settingsFileBytes(), defaultFile);

    const auto check = [&](const char *spelling, const QByteArray &before, const QByteArray &after,
                           const auto &set, const QString &shown) {
        SCOPED_TRACE(spelling);
        const QByteArray tag = QByteArray(spelling);
        // Each line is four spaces, the tag, the value and CR LF; it must occur exactly once so
        // that the replace below changes that one line only.
        const QByteArray oldLine = "    <" + tag + ">" + before + "</" + tag + ">\r\n";
        ASSERT_EQ(defaultFile.count(oldLine), 1);
        // A fresh folder and fresh stores per key keep each changed file independent of the ones
        // before.
        QTemporaryDir folder;
        SettingsStore writer;
        writer.setDataFolder(folder.path() + '/');
        set(writer);
        ASSERT_TRUE(writer.saveSettings());
        QByteArray expected = defaultFile;
        expected.replace(oldLine, "    <" + tag + ">" + after + "</" + tag + ">\r\n");
        EXPECT_EQ(readAll(folder.filePath("settings.xml")), expected);
        SettingsStore reader;
        reader.setDataFolder(folder.path() + '/');
        ASSERT_TRUE(reader.loadSettings());
        QStringList wanted = defaults;
        for (QString &value : wanted) {
            if (value.startsWith(QString(spelling) + '='))
                value = QString(spelling) + '=' + shown;
        }
        EXPECT_EQ(allValues(reader), wanted);
    };
    // Booleans are flipped; integers become minus the default minus 7, so a default of 3 gives -10
    // and no integer default can map onto itself; strings get a prefix with a space, a tilde and é
    // to cover non-ASCII text.
    for (const auto &row : kBoolSettings) {
        const bool flipped = !row.defaultValue;
        check(
            row.spelling, row.defaultValue ? "1" : "0", flipped ? "1" : "0",
            [&](SettingsStore &s) { s.setValue(row.key, flipped); }, QString::number(flipped));
    }
    for (const auto &row : kIntSettings) {
        const qint32 changed = -row.defaultValue - 7;
        check(
            row.spelling, QByteArray::number(row.defaultValue), QByteArray::number(changed),
            [&](SettingsStore &s) { s.setValue(row.key, changed); }, QString::number(changed));
    }
    for (const auto &row : kStringSettings) {
        const QString changed = QStringLiteral(u"x ~ é") + row.spelling;
        check(
            row.spelling, row.defaultValue, changed.toUtf8(),
            [&](SettingsStore &s) { EXPECT_TRUE(s.setValue(row.key, changed)); }, changed);
    }
}

using AnyKey = std::variant<BoolSetting, IntSetting, StringSetting>;

// One case: the bytes to write as the file, the key to read back, and the value expected; AnyKey
// lets a single list hold keys of all three kinds.
struct LoadCase {
    const char *name;
    QByteArray file;
    AnyKey key;
    QVariant expected;
};

// Printing only the name keeps the file bytes out of gtest's messages and parameter descriptions.
void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << c.name;
}

class SettingsLoad : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsValue) {
    const LoadCase &c = GetParam();
    write(settingsPath(), c.file);
    ASSERT_TRUE(store.loadSettings());
    // std::visit calls the value overload for whichever key kind the case holds, and the QVariant
    // wrapping lets all three kinds compare with expected.
    EXPECT_EQ(std::visit([&](auto key) { return QVariant(store.value(key)); }, c.key), c.expected);
}

// Among the cases, a boolean of 2 reads as false while 257 reads as true, a number with a leading
// space reads as 0, a negative number is kept, an unknown tag is ignored and the UTF-8 text of a
// string is decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"OneItem", "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n", IntSetting::UploadSize,
                 2},
        LoadCase{"OthersKeepDefaults", "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n",
                 IntSetting::SizeLimit, 3},
        LoadCase{"UpperCaseTagsFoundButEmpty", "<settings>\n    <SSIZE>2</SSIZE>\n</settings>\n",
                 IntSetting::UploadSize, 0},
        LoadCase{"BooleanTwoIsFalse", "<settings>\n<mainUpload>2</mainUpload>\n</settings>\n",
                 BoolSetting::UploadToggle, false},
        LoadCase{"BooleanLowByte", "<settings>\n<sAuth>257</sAuth>\n</settings>\n", BoolSetting::LoggedIn,
                 true},
        LoadCase{"NotNumericIsZero", "<settings>\n<mainFormX> 12</mainFormX>\n</settings>\n",
                 IntSetting::MainWindowX, 0},
        LoadCase{"Negative", "<settings>\n<mainFormY>-40</mainFormY>\n</settings>\n", IntSetting::MainWindowY,
                 -40},
        LoadCase{"EmptyString", "<settings>\n<sNameBox></sNameBox>\n</settings>\n",
                 StringSetting::NamePattern, QString()},
        LoadCase{"UnknownKeysIgnored", "<settings>\n<bogus>1</bogus>\n</settings>\n",
                 StringSetting::NamePattern, QStringLiteral("$date ~ capture")},
        LoadCase{"Utf8Kept", "<settings>\n<sNameBox>\xc3\xa9t\xc3\xa9 \xe2\x82\xac</sNameBox>\n</settings>\n",
                 StringSetting::NamePattern, QStringLiteral(u"été €")}),
    [](const auto &info) { return std::string(info.param.name); });

// A boolean read as false from 2 is written back as 0, not as the 2 the file held.
TEST_F(SettingsStoreTest, BooleanTwoIsWrittenBackAsZero) {
    write(settingsPath(), "<settings>\n<mainUpload>2</mainUpload>\n</settings>\n");
    ASSERT_TRUE(store.loadSettings());
    ASSERT_TRUE(store.saveSettings());
    EXPECT_TRUE(readAll(settingsPath()).contains("    <mainUpload>0</mainUpload>\r\n"));
}

TEST_F(SettingsStoreTest, NonAsciiValuesSurviveARoundTrip) {
    // Text outside Latin-1 must come back identical when a second store loads what the first saved
    // in the same folder.
    store.setValue(StringSetting::CustomFolder, QStringLiteral(u"/home/zoë/Bilder/截图"));
    ASSERT_TRUE(store.saveSettings());
    SettingsStore again;
    again.setDataFolder(dir.path() + QLatin1Char('/'));
    ASSERT_TRUE(again.loadSettings());
    EXPECT_EQ(again.value(StringSetting::CustomFolder), QStringLiteral(u"/home/zoë/Bilder/截图"));
}

// A file that cannot be read or holds no settings is reported, and the first save moves it aside instead of
// writing over it.
TEST_F(SettingsStoreTest, DamagedOrUnreadableFilesAreKeptAsideBeforeTheFirstSave) {
    // Binary junk, a cut-off file, items without the settings node, everything on one line, and a
    // well-formed file that cannot be read.
    const struct {
        const char *name;
        QByteArray bytes;
        bool unreadable;
    } cases[] = {
        {"binary junk", QByteArray("\x89\x00\xff\xfe junk \x01\x02", 12), false},
        {"truncated", "<settings>\r\n    <sSize>2</sSize>\r\n    <sQua", false},
        {"items without their node", "    <sSize>2</sSize>\n", false},
        {"one line", "<settings><sSize>2</sSize></settings>", false},
        {"unreadable", "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("settings.xml");
        write(path, c.bytes);
        // An existing .bak holds an older copy, so the kept copy must go to .bak.1, and .bak must
        // keep its bytes.
        write(path + ".bak", "an older copy"); // never replaced either
        // Leaving only the owner's write permission makes the file unreadable for an ordinary
        // user.
        if (c.unreadable)
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        if (c.unreadable && QFile(path).open(QIODevice::ReadOnly))
            continue; // root reads any file; the unreadable case cannot be made here
        SettingsStore damaged;
        damaged.setDataFolder(folder.path() + '/');
        // Loading fails, the error names the file, and the kept copy's path is known before
        // anything is moved.
        EXPECT_FALSE(damaged.loadSettings());
        EXPECT_TRUE(damaged.lastError().contains("settings.xml")) << damaged.lastError().toStdString();
        EXPECT_EQ(damaged.keptCopyPath(), path + ".bak.1");
        EXPECT_EQ(damaged.value(IntSetting::UploadSize), 0);
        // The first save moves the damaged bytes to .bak.1 before writing, then clears
        // keptCopyPath.
        ASSERT_TRUE(damaged.saveSettings());
        // The unreadable case's copy still carries its write-only mode, so it is given read
        // permission before its bytes are compared.
        QFile::setPermissions(path + ".bak.1", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(readAll(path + ".bak.1"), c.bytes);
        EXPECT_EQ(readAll(path + ".bak"), "an older copy");
        EXPECT_EQ(readAll(path), damaged.settingsFileBytes());
        EXPECT_TRUE(damaged.keptCopyPath().isEmpty());
    }
}

// Every string key keeps a hostile value exactly or refuses it; what is refused leaves the key as it was.
TEST_F(SettingsStoreTest, StringValuesReadBackTheSameOrAreRefused) {
    // Values mixing markup, CDATA delimiters, line breaks, ampersands, quotes, outer spaces and
    // non-ASCII text.
    const QStringList hostile = {"a]]>b",
                                 "<![CDATA[x",
                                 "line\nbreak",
                                 "cr\rhere",
                                 "</settings>",
                                 "x<sSize>9</sSize>",
                                 "tab\tand & \"quotes\"",
                                 "]]",
                                 "a > b",
                                 "  spaced  ",
                                 QStringLiteral(u"zoë 截图")};
    for (const auto &entry : kStringSettings) {
        for (const QString &value : hostile) {
            SettingsStore writer;
            writer.setDataFolder(dir.path() + '/');
            const QString before = writer.value(entry.key);
            // setValue must refuse exactly what canStore refuses and keep the old value then;
            // integer keys must read back unchanged whatever the string held, so a value such as
            // x<sSize>9</sSize> cannot alter sSize.
            const bool taken = writer.setValue(entry.key, value);
            EXPECT_EQ(taken, SettingsStore::canStore(value));
            ASSERT_TRUE(writer.saveSettings());
            SettingsStore reader;
            reader.setDataFolder(dir.path() + '/');
            ASSERT_TRUE(reader.loadSettings()) << reader.lastError().toStdString();
            EXPECT_EQ(reader.value(entry.key), taken ? value : before)
                << entry.spelling << " = " << value.toStdString();
            for (const auto &other : kIntSettings)
                EXPECT_EQ(reader.value(other.key), writer.value(other.key)) << other.spelling;
        }
    }
    // The ]]> sequence and line breaks are refused, while tabs, ampersands and quotes are stored.
    EXPECT_FALSE(SettingsStore::canStore("a]]>b"));
    EXPECT_FALSE(SettingsStore::canStore("line\nbreak"));
    EXPECT_TRUE(SettingsStore::canStore("tab\tand & \"quotes\""));
}

// Two instances on one folder, each saving at its exit: a save writes only what its instance changed, over
// the file as the other left it.
TEST_F(SettingsStoreTest, ASaveKeepsWhatAnotherInstanceSavedMeanwhile) {
    // Both stores load this same file before either changes anything.
    write(settingsPath(), "<settings>\r\n    <sSize>2</sSize>\r\n    <HotKeyCapture>1</HotKeyCapture>\r\n"
                          "</settings>\r\n");
    SettingsStore first, extra;
    for (SettingsStore *instance : {&first, &extra}) {
        instance->setDataFolder(dir.path() + '/');
        ASSERT_TRUE(instance->loadSettings());
    }
    first.setValue(IntSetting::UploadQuality, 2);
    first.setValue(BoolSetting::HotKeyCaptureArea, false);
    // Setting a value back to what was loaded counts as no change, so first's save does not write
    // this key.
    first.setValue(BoolSetting::HotKeyCaptureArea, true); // back as loaded: no change
    extra.setValue(IntSetting::UploadSize, 4);
    extra.setValue(StringSetting::NamePattern, "extra");
    extra.setValue(BoolSetting::HotKeyCaptureArea, true); // as loaded
    // first saves quality 2; extra's save then adds size and name pattern over the file first
    // left, keeping quality 2.
    ASSERT_TRUE(first.saveSettings());
    // Changed after first's save, this value is not on disk until first saves again.
    first.setValue(IntSetting::UploadQuality, 1);
    ASSERT_TRUE(extra.saveSettings());

    SettingsStore saved;
    saved.setDataFolder(dir.path() + '/');
    ASSERT_TRUE(saved.loadSettings());
    EXPECT_EQ(saved.value(IntSetting::UploadQuality), 2);
    EXPECT_EQ(saved.value(IntSetting::UploadSize), 4);
    EXPECT_EQ(saved.value(StringSetting::NamePattern), "extra");
    EXPECT_TRUE(saved.value(BoolSetting::HotKeyCaptureArea));

    // A key both changed holds the last save's value; the others stay.
    first.setValue(StringSetting::NamePattern, "first");
    // This save writes quality 1 and the new name pattern, which replaces extra's; extra's size 4
    // stays.
    ASSERT_TRUE(first.saveSettings());
    ASSERT_TRUE(saved.loadSettings());
    EXPECT_EQ(saved.value(StringSetting::NamePattern), "first");
    EXPECT_EQ(saved.value(IntSetting::UploadQuality), 1);
    EXPECT_EQ(saved.value(IntSetting::UploadSize), 4);

    // A value saved once and not changed since is not written again over what another instance saved.
    extra.setValue(StringSetting::NamePattern, "extra again");
    ASSERT_TRUE(extra.saveSettings());
    // first's name pattern was saved already and not changed since, so this save leaves extra's
    // newer value in place.
    ASSERT_TRUE(first.saveSettings());
    ASSERT_TRUE(saved.loadSettings());
    EXPECT_EQ(saved.value(StringSetting::NamePattern), "extra again");
    EXPECT_EQ(saved.value(IntSetting::UploadQuality), 1);
}

// On a full disk (a file size limit here) the save fails and says so, and the file keeps what it held.
TEST_F(SettingsStoreTest, AFullDiskFailsTheSaveAndLeavesTheFileAsItWas) {
    const QByteArray before = "<settings>\r\n    <sSize>2</sSize>\r\n    <sUsername>token</sUsername>\r\n"
                              "</settings>\r\n";
    write(settingsPath(), before);
    ASSERT_TRUE(store.loadSettings());
    store.setValue(IntSetting::UploadQuality, 1);
    // The save runs under a file size limit of 256 bytes; status 1 means it failed with an error
    // that starts with the file path and a colon, 2 that it failed with any other message, 0 that
    // it succeeded.
    const int status = exitStatusWithFileSizeLimit(256, [&] {
        if (store.saveSettings())
            return 0;
        return store.lastError().startsWith(settingsPath() + ": ") ? 1 : 2;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readAll(settingsPath()), before);
    // Hidden files are listed too, so nothing a failed save created in the folder may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.xml"})
        << "no temporary file is left";
}

// The data folder reached through a link, and settings.xml a relative link in it to a file beside that
// folder: the save replaces the file the link leads to and keeps the link.
TEST_F(SettingsStoreTest, ASettingsFileLinkIsWrittenThrough) {
    // home/Shotlyn links to real/Shotlyn, whose settings.xml links to ../shared/settings.xml; that
    // relative link resolves only from real/Shotlyn, and resolving it from the folder's own path
    // would land in home/shared instead.
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("real/Shotlyn") && root.mkpath("real/shared") && root.mkpath("home"));
    write(root.filePath("real/shared/settings.xml"), "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n");
    ASSERT_EQ(
        ::symlink("../shared/settings.xml", QFile::encodeName(root.filePath("real/Shotlyn/settings.xml"))),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("real/Shotlyn")),
                        QFile::encodeName(root.filePath("home/Shotlyn"))),
              0);
    SettingsStore linked;
    linked.setDataFolder(root.filePath("home/Shotlyn") + '/');
    ASSERT_TRUE(linked.loadSettings());
    EXPECT_EQ(linked.value(IntSetting::UploadSize), 2);
    linked.setValue(IntSetting::UploadQuality, 1);
    ASSERT_TRUE(linked.saveSettings()) << linked.lastError().toStdString();
    // The link in the data folder must still be a link after the save, with the new value in the
    // file it leads to.
    EXPECT_TRUE(QFileInfo(root.filePath("real/Shotlyn/settings.xml")).isSymLink());
    EXPECT_TRUE(
        readAll(root.filePath("real/shared/settings.xml")).contains("    <sQuality>1</sQuality>\r\n"));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("home/shared")))
        << "written beside the link, not its target";
}

// Bytes the locale's UTF-8 cannot decode (a folder name from another system) are written back as they were.
TEST_F(SettingsStoreTest, BytesThatAreNotUtf8AreWrittenBackAsTheyWere) {
    // Bytes that are not valid UTF-8 sit next to a valid é; loading must not turn them into
    // replacement characters, and saving must reproduce the line exactly.
    const QByteArray line = "    <sCustomFolder>/home/b\xE9la/\xFF\xC3 \xC3\xA9</sCustomFolder>\r\n";
    write(settingsPath(), "<settings>\r\n" + line + "</settings>\r\n");
    ASSERT_TRUE(store.loadSettings());
    EXPECT_FALSE(store.value(StringSetting::CustomFolder).contains(QChar::ReplacementCharacter));
    QTemporaryDir elsewhere; // no file there: every value is written from the store's tables
    store.setDataFolder(elsewhere.path() + '/');
    ASSERT_TRUE(store.saveSettings());
    EXPECT_TRUE(readAll(elsewhere.filePath("settings.xml")).contains(line));
}

TEST_F(SettingsStoreTest, UnusableFilesAreErrorsNotCrashes) {
    // Loading fails with an error naming the file, and the defaults stay, such as 3 for SizeLimit;
    // saving renames the folder to settings.xml.bak and writes a regular file in its place.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("settings.xml"))); // a folder where the file should be
    EXPECT_FALSE(store.loadSettings());
    EXPECT_TRUE(store.lastError().contains("settings.xml"));
    EXPECT_EQ(store.value(IntSetting::SizeLimit), 3);
    ASSERT_TRUE(store.saveSettings()); // the folder is moved aside, not emptied
    EXPECT_TRUE(QFileInfo(dir.filePath("settings.xml.bak")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath("settings.xml")).isFile());
}

TEST_F(SettingsStoreTest, MissingFolderGivesDefaultsSilently) {
    // A data folder that does not exist counts like a missing file: loading succeeds and keeps the
    // defaults.
    store.setDataFolder(dir.path() + QStringLiteral("/absent/"));
    EXPECT_TRUE(store.loadSettings());
    EXPECT_EQ(store.value(StringSetting::VisualStyle), "Turquoise Gray");
}

TEST_F(SettingsStoreTest, SettersSignalChanges) {
    QStringList changed;
    // changed carries the key's spelling as written in the file, so HotKeyPickWindow shows as
    // HotKeyAero; a refused value emits nothing.
    QObject::connect(&store, &SettingsStore::changed, [&](const QString &key) { changed << key; });
    store.setValue(IntSetting::UploadSize, 4);
    EXPECT_FALSE(store.setValue(StringSetting::NamePattern, "a\nb")); // refused: no change
    store.setValue(BoolSetting::HotKeyPickWindow, true);
    EXPECT_EQ(changed, (QStringList{"sSize", "HotKeyAero"}));
}

} // namespace
