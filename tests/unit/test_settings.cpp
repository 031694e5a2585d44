#include "SettingsStore.h"

#include "QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store.setDataFolder(dir.path() + QLatin1Char('/')); }
    QString settingsPath() const { return dir.filePath(QStringLiteral("settings.xml")); }

    QTemporaryDir dir;
    SettingsStore store;
};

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

TEST_F(SettingsStoreTest, TablesHoldTheirKeysInFileOrder) {
    EXPECT_EQ(store.boolTable().size(), 21);
    EXPECT_EQ(store.intTable().size(), 11);
    EXPECT_EQ(store.stringTable().size(), 14);
    EXPECT_TRUE(store.boolSetting("HotKeyActive"));
    EXPECT_EQ(store.intSetting("HotKeyActiveKEY"), 10);
    EXPECT_EQ(store.stringSetting("HotKeyActiveMOD"), "ALT");
}

TEST_F(SettingsStoreTest, LookupIsExactCaseAndPerTable) {
    EXPECT_FALSE(store.boolSetting("mainFormX")); // an integer key asked as a Boolean
    EXPECT_EQ(store.intSetting("mainformx"), 0);
    EXPECT_EQ(store.stringSetting("nothing"), "");
    store.setIntSetting("nothing", 5);
    store.setStringSetting("sNameBox", "x");
    store.setBoolSetting("mainUpload", false);
    EXPECT_EQ(store.stringSetting("sNameBox"), "x");
    EXPECT_FALSE(store.boolSetting("mainUpload"));
}

struct LoadCase {
    const char *name;
    QByteArray file;
    const char *key;
    QVariant expected; // bool, int or string by the key's table
};

void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << c.name;
}

class SettingsLoad : public SettingsStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsValue) {
    const LoadCase &c = GetParam();
    write(settingsPath(), c.file);
    ASSERT_TRUE(store.loadSettings());
    switch (c.expected.typeId()) {
    case QMetaType::Bool:
        EXPECT_EQ(store.boolSetting(c.key), c.expected.toBool());
        break;
    case QMetaType::Int:
        EXPECT_EQ(store.intSetting(c.key), c.expected.toInt());
        break;
    default:
        EXPECT_EQ(store.stringSetting(c.key), c.expected.toString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"OneItem", "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n", "sSize", 2},
        LoadCase{"OthersKeepDefaults", "<settings>\r\n    <sSize>2</sSize>\r\n</settings>\r\n", "sSizeLimit",
                 3},
        LoadCase{"UpperCaseTagsFoundButEmpty", "<settings>\n    <SSIZE>2</SSIZE>\n</settings>\n", "sSize", 0},
        LoadCase{"BooleanTwoIsFalse", "<settings>\n<mainUpload>2</mainUpload>\n</settings>\n", "mainUpload",
                 false},
        LoadCase{"BooleanLowByte", "<settings>\n<sAuth>257</sAuth>\n</settings>\n", "sAuth", true},
        LoadCase{"NotNumericIsZero", "<settings>\n<mainFormX> 12</mainFormX>\n</settings>\n", "mainFormX", 0},
        LoadCase{"Negative", "<settings>\n<mainFormY>-40</mainFormY>\n</settings>\n", "mainFormY", -40},
        LoadCase{"EmptyString", "<settings>\n<sNameBox></sNameBox>\n</settings>\n", "sNameBox", QString()},
        LoadCase{"NoNodeLineKeepsDefaults", "    <sSize>2</sSize>\n", "sSize", 0},
        LoadCase{"UnknownKeysIgnored", "<settings>\n<bogus>1</bogus>\n</settings>\n", "sNameBox",
                 QStringLiteral("$date ~ capture")},
        LoadCase{"Utf8Kept", "<settings>\n<sNameBox>\xc3\xa9t\xc3\xa9 \xe2\x82\xac</sNameBox>\n</settings>\n",
                 "sNameBox", QStringLiteral(u"été €")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, BooleanTwoIsWrittenBackAsZero) {
    write(settingsPath(), "<settings>\n<mainUpload>2</mainUpload>\n</settings>\n");
    ASSERT_TRUE(store.loadSettings());
    ASSERT_TRUE(store.saveSettings());
    EXPECT_TRUE(readAll(settingsPath()).contains("    <mainUpload>0</mainUpload>\r\n"));
}

TEST_F(SettingsStoreTest, NonAsciiValuesSurviveARoundTrip) {
    store.setStringSetting("sCustomFolder", QStringLiteral(u"/home/zoë/Bilder/截图"));
    ASSERT_TRUE(store.saveSettings());
    SettingsStore again;
    again.setDataFolder(dir.path() + QLatin1Char('/'));
    ASSERT_TRUE(again.loadSettings());
    EXPECT_EQ(again.stringSetting("sCustomFolder"), QStringLiteral(u"/home/zoë/Bilder/截图"));
}

TEST_F(SettingsStoreTest, UnusableFilesAreErrorsNotCrashes) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("settings.xml"))); // a folder where the file should be
    EXPECT_FALSE(store.loadSettings());
    EXPECT_TRUE(store.lastError().contains("settings.xml"));
    EXPECT_EQ(store.intSetting("sSizeLimit"), 3);
    EXPECT_FALSE(store.saveSettings());
    EXPECT_FALSE(store.lastError().isEmpty());
}

TEST_F(SettingsStoreTest, MissingFolderGivesDefaultsSilently) {
    store.setDataFolder(dir.path() + QStringLiteral("/absent/"));
    EXPECT_TRUE(store.loadSettings());
    EXPECT_EQ(store.stringSetting("sVisualStyle"), "Turquoise Gray");
}

TEST_F(SettingsStoreTest, SettersSignalChanges) {
    QStringList changed;
    QObject::connect(&store, &SettingsStore::changed, [&](const QString &key) { changed << key; });
    store.setIntSetting("sSize", 4);
    store.setIntSetting("unknown", 4);
    EXPECT_EQ(changed, QStringList{"sSize"});
}

} // namespace
