#include "xSettings.h"

#include "QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { store.SetDataFolder(dir.path() + QLatin1Char('/')); }
    QString SettingsPath() const { return dir.filePath(QStringLiteral("settings.xml")); }

    QTemporaryDir dir;
    TSettingsStore store;
};

TEST_F(SettingsStore, DefaultFileIsWrittenByteForByte) {
    ASSERT_TRUE(store.LoadSettings()); // no file: defaults, no error
    ASSERT_TRUE(store.SaveSettings());
    const QByteArray expected = ReadAll(QStringLiteral(SHOTLYN_FIXTURES "/settings-default.xml"));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(ReadAll(SettingsPath()), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(SettingsPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, TablesHoldTheirKeysInFileOrder) {
    EXPECT_EQ(store.BoolTable().size(), 21);
    EXPECT_EQ(store.IntTable().size(), 11);
    EXPECT_EQ(store.StringTable().size(), 14);
    EXPECT_TRUE(store.GetSettingBool("HotKeyActive"));
    EXPECT_EQ(store.GetSettingInt("HotKeyActiveKEY"), 10);
    EXPECT_EQ(store.GetSettingString("HotKeyActiveMOD"), "ALT");
}

TEST_F(SettingsStore, LookupIsExactCaseAndPerTable) {
    EXPECT_FALSE(store.GetSettingBool("mainFormX")); // an integer key asked as a Boolean
    EXPECT_EQ(store.GetSettingInt("mainformx"), 0);
    EXPECT_EQ(store.GetSettingString("nothing"), "");
    store.SetSettingInt("nothing", 5);
    store.SetSettingString("sNameBox", "x");
    store.SetSettingBool("mainUpload", false);
    EXPECT_EQ(store.GetSettingString("sNameBox"), "x");
    EXPECT_FALSE(store.GetSettingBool("mainUpload"));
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

class SettingsLoad : public SettingsStore, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, ReadsValue) {
    const LoadCase &c = GetParam();
    Write(SettingsPath(), c.file);
    ASSERT_TRUE(store.LoadSettings());
    switch (c.expected.typeId()) {
    case QMetaType::Bool:
        EXPECT_EQ(store.GetSettingBool(c.key), c.expected.toBool());
        break;
    case QMetaType::Int:
        EXPECT_EQ(store.GetSettingInt(c.key), c.expected.toInt());
        break;
    default:
        EXPECT_EQ(store.GetSettingString(c.key), c.expected.toString());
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

TEST_F(SettingsStore, BooleanTwoIsWrittenBackAsZero) {
    Write(SettingsPath(), "<settings>\n<mainUpload>2</mainUpload>\n</settings>\n");
    ASSERT_TRUE(store.LoadSettings());
    ASSERT_TRUE(store.SaveSettings());
    EXPECT_TRUE(ReadAll(SettingsPath()).contains("    <mainUpload>0</mainUpload>\r\n"));
}

TEST_F(SettingsStore, NonAsciiValuesSurviveARoundTrip) {
    store.SetSettingString("sCustomFolder", QStringLiteral(u"/home/zoë/Bilder/截图"));
    ASSERT_TRUE(store.SaveSettings());
    TSettingsStore again;
    again.SetDataFolder(dir.path() + QLatin1Char('/'));
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.GetSettingString("sCustomFolder"), QStringLiteral(u"/home/zoë/Bilder/截图"));
}

TEST_F(SettingsStore, UnusableFilesAreErrorsNotCrashes) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("settings.xml"))); // a folder where the file should be
    EXPECT_FALSE(store.LoadSettings());
    EXPECT_TRUE(store.LastError().contains("settings.xml"));
    EXPECT_EQ(store.GetSettingInt("sSizeLimit"), 3);
    EXPECT_FALSE(store.SaveSettings());
    EXPECT_FALSE(store.LastError().isEmpty());
}

TEST_F(SettingsStore, MissingFolderGivesDefaultsSilently) {
    store.SetDataFolder(dir.path() + QStringLiteral("/absent/"));
    EXPECT_TRUE(store.LoadSettings());
    EXPECT_EQ(store.GetSettingString("sVisualStyle"), "Turquoise Gray");
}

TEST_F(SettingsStore, SettersSignalChanges) {
    QStringList changed;
    QObject::connect(&store, &TSettingsStore::changed, [&](const QString &key) { changed << key; });
    store.SetSettingInt("sSize", 4);
    store.SetSettingInt("unknown", 4);
    EXPECT_EQ(changed, QStringList{"sSize"});
}

} // namespace
