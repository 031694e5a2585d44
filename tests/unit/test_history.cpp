// The upload history: records, SendLog.log byte for byte, reading old and damaged files, the logging switch
// and the extra instance.
#include "LogFormat.h"
#include "QtPrinters.h"
#include "UploadHistory.h"
#include "xSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QDateTime kChristmas(QDate(2012, 12, 24), QTime(18, 3, 11));

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class History : public ::testing::Test {
protected:
    std::unique_ptr<TUploadHistory> Make(bool extra = false) {
        auto h = std::make_unique<TUploadHistory>(settings, folder, extra);
        h->Clock = [] { return kChristmas; };
        h->CaptureLabel = [this] { return label; };
        h->Report = [this](const QString &text) { reports.append(text); };
        return h;
    }
    QString LogPath() const { return folder + "SendLog.log"; }

    QTemporaryDir dir;
    QString folder = dir.path() + "/";
    TSettingsStore settings;
    QString label;
    QStringList reports;
};

TEST(LogDate, ShortDateAndLongTimeWithoutZoneAndNoTimeAtMidnight) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(LogDateText(kChristmas, german), "24.12.12 18:03:11");
    EXPECT_EQ(LogDateText(QDateTime(QDate(2012, 12, 24), QTime(0, 0)), german), "24.12.12");
    EXPECT_EQ(LogDateText(QDateTime(QDate(2012, 12, 24), QTime(0, 0, 0, 1)), german), "24.12.12 00:00:00");
    EXPECT_EQ(LogDateText(kChristmas, QLocale(QLocale::English, QLocale::UnitedStates)),
              "12/24/12 6:03:11 PM");
}

TEST_F(History, ThreeRecordsGiveTwentyOneLinesAndDeletingAllAnEmptyFile) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto h = Make();
    h->AddLog("http://i/a.png", "http://i/delete/a");
    label = "[capture]";
    h->AddLog("http://i/b.png", "");
    h->AddLog("http://i/c.png", "http://i/delete/c");
    QLocale::setDefault(QLocale::system());

    const QByteArray expected = "<LVItem>\r\n"
                                "  <Date>24.12.12 18:03:11</Date>\r\n"
                                "  <Filename></Filename>\r\n"
                                "  <URL>http://i/a.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL>http://i/delete/a</Delete URL>\r\n"
                                "</LVItem>\r\n"
                                "<LVItem>\r\n"
                                "  <Date>24.12.12 18:03:11</Date>\r\n"
                                "  <Filename>[capture]</Filename>\r\n"
                                "  <URL>http://i/b.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL></Delete URL>\r\n"
                                "</LVItem>\r\n"
                                "<LVItem>\r\n"
                                "  <Date>24.12.12 18:03:11</Date>\r\n"
                                "  <Filename>[capture]</Filename>\r\n"
                                "  <URL>http://i/c.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL>http://i/delete/c</Delete URL>\r\n"
                                "</LVItem>\r\n";
    EXPECT_EQ(ReadAll(LogPath()), expected);
    EXPECT_EQ(ReadAll(LogPath()).count("\r\n"), 21);
    EXPECT_EQ(h->Session().Records(), h->Log().Records());
    EXPECT_FALSE(QFile::permissions(LogPath()) & (QFile::ReadGroup | QFile::ReadOther));

    h->Log().RemoveRecord(1); // a rewrite after appends must not keep the removed row's bytes
    h->SaveLoggingLog();
    const qsizetype second = expected.indexOf("<LVItem>", 1);
    const qsizetype third = expected.indexOf("<LVItem>", second + 1);
    EXPECT_EQ(ReadAll(LogPath()), expected.left(second) + expected.mid(third));
    h->AddLog("http://i/d.png", "");
    EXPECT_EQ(ParseLog(ReadAll(LogPath())).records, h->Log().Records());

    h->Log().Clear();
    h->SaveLoggingLog();
    EXPECT_TRUE(QFileInfo::exists(LogPath()));
    EXPECT_EQ(ReadAll(LogPath()), QByteArray());
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

TEST_F(History, RecordsAndCommentsSurviveARestartTheSessionDoesNot) {
    auto first = Make();
    first->AddLog("http://i/a.png", "http://i/d/a");
    first->AddLog("http://i/b.png", "http://i/d/b");
    first->Log().SetComment(0, "x < y & <b>bold</b> \u00e9\u4e2d");
    first->SaveLoggingLog();
    const QList<TLogRecord> saved = first->Log().Records();

    auto second = Make();
    second->LoadLoggingLog();
    EXPECT_EQ(second->Log().Records(), saved);
    EXPECT_EQ(second->Log().Record(0).Comment, "x < y & <b>bold</b> \u00e9\u4e2d");
    EXPECT_EQ(second->Session().rowCount(), 0);
}

TEST(LogReading, CaseRulesEncodingsAndOddLines) {
    static constexpr char16_t kUtf16[] = u"<LVItem>\r\n<URL>\u00e9</URL>\r\n</LVItem>\r\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<TLogRecord> records;
    };
    const QList<Case> cases = {
        {"record lines in any case",
         "<lvitem>\r\n  <Date>d</Date>\r\n  <URL>u</URL>\r\n</LVITEM>\r\n",
         {{"d", "", "u", "", ""}}},
        {"a field tag in another case gives an empty value",
         "<LVItem>\r\n  <date>d</date>\r\n  <URL>u</URL>\r\n  <comment>c</Comment>\r\n</LVItem>\r\n",
         {{"", "", "u", "", ""}}},
        {"the first line with the tag counts",
         "<LVItem>\n  <url>x</url>\n  <URL>u</URL>\n</LVItem>\n",
         {{"", "", "", "", ""}}},
        {"CDATA markers are removed and LF or CR end lines",
         "<LVItem>\r  <URL><![CDATA[u]]></URL>\r  <Delete URL>e</Delete URL>\n</LVItem>",
         {{"", "", "u", "", "e"}}},
        {"markers inside longer lines; lines outside records are skipped",
         "junk\r\n  <LVItem> x\r\n<Filename>[capture]</Filename>\r\n y</LVItem>\r\nmore junk\r\n",
         {{"", "[capture]", "", "", ""}}},
        {"a UTF-8 byte-order mark",
         "\xEF\xBB\xBF<LVItem>\r\n<Comment>\xC3\xA9</Comment>\r\n</LVItem>\r\n",
         {{"", "", "", "\u00e9", ""}}},
        {"a UTF-16 byte-order mark",
         QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(kUtf16), sizeof(kUtf16) - 2),
         {{"", "", "\u00e9", "", ""}}},
        {"empty file", "", {}},
    };
    for (const Case &c : cases) {
        const TLogContents contents = ParseLog(c.bytes);
        EXPECT_EQ(contents.records, c.records) << c.name;
        EXPECT_TRUE(contents.intact) << c.name;
    }
}

TEST(LogReading, DamagedFilesKeepTheRecordsThatPairUp) {
    const QByteArray good = "<LVItem>\r\n  <URL>a</URL>\r\n</LVItem>\r\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList urls;
    };
    const QList<Case> cases = {
        {"an unclosed last record", good + "<LVItem>\r\n  <URL>b</URL>\r\n", {"a"}},
        {"a stray closing line", "</LVItem>\r\n" + good, {"a"}},
        {"two opening lines before a close",
         "<LVItem>\r\n<LVItem>\r\n  <URL>b</URL>\r\n</LVItem>\r\n" + good,
         {"b", "a"}},
        {"undecodable bytes", "<LVItem>\r\n  <URL>b\xFF</URL>\r\n</LVItem>\r\n", {"b\uFFFD"}},
    };
    for (const Case &c : cases) {
        const TLogContents contents = ParseLog(c.bytes);
        QStringList urls;
        for (const TLogRecord &r : contents.records)
            urls.append(r.URL);
        EXPECT_EQ(urls, c.urls) << c.name;
        EXPECT_FALSE(contents.intact) << c.name;
    }
}

TEST_F(History, ADamagedFileIsCopiedAsideOnceBeforeItIsReplaced) {
    const QByteArray damaged =
        "<LVItem>\r\n  <URL>a</URL>\r\n</LVItem>\r\n<LVItem>\r\n  <URL>lost?</URL>\r\n";
    WriteAll(LogPath(), damaged);
    WriteAll(LogPath() + ".bak", "an earlier copy");
    auto h = Make();
    h->LoadLoggingLog();
    ASSERT_EQ(h->Log().rowCount(), 1);
    EXPECT_EQ(ReadAll(LogPath()), damaged) << "loading alone changes nothing";
    EXPECT_TRUE(reports.isEmpty());

    h->AddLog("http://i/b.png", "");
    h->AddLog("http://i/c.png", "");
    EXPECT_EQ(ReadAll(LogPath() + ".bak"), "an earlier copy");
    EXPECT_EQ(ReadAll(LogPath() + ".bak.1"), damaged);
    EXPECT_FALSE(QFileInfo::exists(LogPath() + ".bak.2"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(LogPath() + ".bak.1")) << reports[0].toStdString();
    EXPECT_EQ(ParseLog(ReadAll(LogPath())).records.size(), 3);
}

TEST_F(History, AFileThatCannotBeReadOrWrittenIsReportedOnceAndUploadsGoOn) {
    ASSERT_TRUE(QDir(folder).mkdir("SendLog.log")); // neither readable as a file nor replaceable
    auto h = Make();
    h->LoadLoggingLog();
    h->AddLog("http://i/a.png", "");
    h->AddLog("http://i/b.png", "");
    EXPECT_EQ(reports.size(), 1) << reports.join('|').toStdString();
    EXPECT_TRUE(reports.value(0).contains(LogPath()));
    EXPECT_EQ(h->Log().rowCount(), 2);
    EXPECT_EQ(h->Session().rowCount(), 2);
    EXPECT_TRUE(QFileInfo(LogPath()).isDir());
}

TEST_F(History, AWriteFailureIsReportedOnceAndTheNextSaveTriesAgain) {
    auto h = Make();
    ASSERT_TRUE(QDir(folder).mkdir("SendLog.log"));
    h->AddLog("http://i/a.png", "");
    h->AddLog("http://i/b.png", "");
    EXPECT_EQ(reports.size(), 1) << reports.join('|').toStdString();
    ASSERT_TRUE(QDir(folder).rmdir("SendLog.log"));
    h->AddLog("http://i/c.png", "");
    EXPECT_EQ(ParseLog(ReadAll(LogPath())).records.size(), 3);
}

TEST_F(History, WithLoggingOffUploadsAreListedInTheSessionOnly) {
    WriteAll(LogPath(), "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n");
    settings.SetSettingBool("settingsEnableLog", false);
    auto h = Make();
    h->LoadLoggingLog();
    h->AddLog("http://i/a.png", "");
    EXPECT_EQ(h->Session().rowCount(), 1);
    EXPECT_EQ(h->Log().rowCount(), 1);
    EXPECT_EQ(ReadAll(LogPath()), "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n");
}

TEST_F(History, AnExtraInstanceNeitherLoadsNorSavesTheFile) {
    const QByteArray old = "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n";
    WriteAll(LogPath(), old);
    auto h = Make(true);
    h->LoadLoggingLog();
    EXPECT_EQ(h->Log().rowCount(), 0);
    h->AddLog("http://i/a.png", "");
    h->SaveLoggingLog();
    EXPECT_EQ(h->Log().rowCount(), 1);
    EXPECT_EQ(h->Session().rowCount(), 1);
    EXPECT_EQ(ReadAll(LogPath()), old);
}

TEST_F(History, AMissingFileOrFolderIsNoError) {
    auto h = Make();
    h->LoadLoggingLog();
    EXPECT_EQ(h->Log().rowCount(), 0);
    TUploadHistory nowhere(settings, folder + "missing/", false);
    nowhere.Report = [this](const QString &text) { reports.append(text); };
    nowhere.AddLog("http://i/a.png", "");
    EXPECT_EQ(nowhere.Log().rowCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + "missing"));
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
