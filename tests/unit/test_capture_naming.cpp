// Capture names from the user's pattern, the captures folder and storing captures without overwriting.
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "capture/CaptureNaming.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2013, 5, 17), QTime(9, 4, 33));
const QString kDate = QStringLiteral("2013-05-17 - 09.04.33");

CaptureNamer fixedNamer() {
    return CaptureNamer([] { return kNow; });
}

void touch(const QString &path, const QByteArray &bytes = "old") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct NameCase {
    const char *pattern;
    QString expected;
};

void PrintTo(const NameCase &c, std::ostream *os) {
    *os << '"' << c.pattern << '"';
}

class CaptureNameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(CaptureNameRules, FirstNameOfAFreshRun) {
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath("Captures"));
    CaptureNamer namer = fixedNamer();
    EXPECT_EQ(namer.captureFileName(QString::fromUtf8(GetParam().pattern), data.path() + "/"),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CaptureNameRules,
    ::testing::Values(NameCase{"$date ~ capture", kDate + " ~ capture"}, NameCase{"shot", "shot ~ 00001"},
                      NameCase{"a:b*c?", "abc ~ 00001"}, NameCase{"\\/:*?\"<>|x $date", "x " + kDate},
                      NameCase{"Movie.AVI $date", "Movie " + kDate},
                      NameCase{"$date $date", kDate + " $date"}, NameCase{"$DATE", "$DATE ~ 00001"},
                      NameCase{"", " ~ 00001"}, NameCase{"*?", " ~ 00001"},
                      // a removal that joins two pieces into the same extension removes that one too
                      NameCase{"clip.a.avivi $date", "clip " + kDate},
                      // extensions go in their order: ".mp4" formed after ".avi" was done leaves that one
                      NameCase{"x.mp.avi4", "x ~ 00001"}, NameCase{"x.av.mp4i", "x.avi ~ 00001"},
                      NameCase{"film.mkv - Media Player Classic $date", "film " + kDate},
                      NameCase{"a - Media Player Classic - Media Player Classic",
                               "a - Media Player Classic ~ 00001"},
                      NameCase{" - Media Player Classic", " - Media Player Classic ~ 00001"}));

TEST(CaptureName, DateUsesTheTwentyFourHourClockAndZeroPadding) {
    const QDateTime evening(QDate(987, 1, 2), QTime(23, 5, 7));
    EXPECT_EQ(CaptureNamer::cleanName("$date", evening), "0987-01-02 - 23.05.07");
}

TEST(CaptureName, CounterRunsOnAcrossPatternsAndSkipsStoredFiles) {
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath("Captures"));
    const QString folder = data.path() + "/";
    CaptureNamer namer = fixedNamer();
    EXPECT_EQ(namer.captureFileName("shot", folder), "shot ~ 00001");
    EXPECT_EQ(namer.captureFileName("shot", folder), "shot ~ 00002");
    touch(folder + "Captures/shot ~ 00003.png");
    EXPECT_EQ(namer.captureFileName("shot", folder), "shot ~ 00004");
    EXPECT_EQ(namer.captureFileName("$date", folder), kDate) << "a dated name leaves the counter alone";
    EXPECT_EQ(namer.captureFileName("other", folder), "other ~ 00005");

    CaptureNamer restarted = fixedNamer();
    touch(folder + "Captures/shot ~ 00001.png");
    EXPECT_EQ(restarted.captureFileName("shot", folder), "shot ~ 00002");
}

TEST(CaptureName, CounterGrowsPastFiveDigits) {
    QTemporaryDir data;
    CaptureNamer namer = fixedNamer();
    QString name;
    for (int i = 0; i < 100000; ++i)
        name = namer.captureFileName("n", data.path() + "/");
    EXPECT_EQ(name, "n ~ 100000");
}

TEST(CapturesFolder, AppDataOrTheCustomFolderEndingInASlash) {
    SettingsStore settings;
    EXPECT_EQ(capturesFolderFor(settings, "/data/Shotlyn/"), "/data/Shotlyn/Captures/");
    settings.setValue(BoolSetting::CapturesInDataFolder, false);
    settings.setValue(BoolSetting::CapturesInCustomFolder, true);
    for (const auto &[custom, expected] : {std::pair<QString, QString>{"/home/u/Pics", "/home/u/Pics/"},
                                           {"/home/u/Pics/", "/home/u/Pics/"},
                                           {"", ""}}) {
        settings.setValue(StringSetting::CustomFolder, custom);
        EXPECT_EQ(capturesFolderFor(settings, "/data/Shotlyn/"), expected);
    }
}

class StoreCaptureTest : public ::testing::Test {
protected:
    QString folder() const { return dir.path() + "/"; }

    QTemporaryDir dir;
    RecordingPrompter prompter;
    QRandomGenerator random{4711};
};

TEST_F(StoreCaptureTest, SameNameTwiceGetsARandomPrefixAndKeepsTheFirstFile) {
    QRandomGenerator expected = random;
    const QString prefix = QString::number(expected.bounded(99999)) + " ";
    EXPECT_EQ(storeCapture("first", kDate, folder(), prompter, random), folder() + kDate + ".png");
    EXPECT_EQ(storeCapture("second", kDate, folder(), prompter, random), folder() + prefix + kDate + ".png");
    EXPECT_EQ(contents(folder() + kDate + ".png"), "first");
    EXPECT_EQ(contents(folder() + prefix + kDate + ".png"), "second");
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(StoreCaptureTest, PrefixesAccumulateWhileTheNameIsTaken) {
    QRandomGenerator expected = random;
    const QString first = QString::number(expected.bounded(99999)) + " ";
    const QString second = QString::number(expected.bounded(99999)) + " ";
    touch(folder() + "cap.png");
    touch(folder() + first + "cap.png");
    EXPECT_EQ(storeCapture("new", "cap", folder(), prompter, random), folder() + second + first + "cap.png");
    EXPECT_EQ(contents(folder() + first + "cap.png"), "old");
    EXPECT_EQ(contents(folder() + second + first + "cap.png"), "new");
}

TEST_F(StoreCaptureTest, MissingFolderIsToldInTwoMessages) {
    EXPECT_TRUE(storeCapture("png", "cap", folder() + "missing/", prompter, random).isEmpty());
    ASSERT_EQ(prompter.messages.size(), 2);
    EXPECT_TRUE(prompter.messages[0].startsWith("Error storing file: "))
        << prompter.messages[0].toStdString();
    EXPECT_GT(prompter.messages[0].size(), QString("Error storing file: ").size()) << "the reason is missing";
    EXPECT_EQ(prompter.messages[1], "Filename: cap.png");
}

TEST_F(StoreCaptureTest, EmptyFolderStoresInTheWorkingDirectory) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString written = storeCapture("png", "", "", prompter, random);
    QDir::setCurrent(before);
    EXPECT_EQ(written, ".png");
    EXPECT_EQ(contents(folder() + ".png"), "png");
}

} // namespace
