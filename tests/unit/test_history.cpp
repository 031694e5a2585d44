// The upload history: records, SendLog.log byte for byte, reading old and damaged files, the logging switch
// and the extra instance.
#include "FileSizeLimit.h"
#include "QtPrinters.h"
#include "history/LogFormat.h"
#include "history/LogMerge.h"
#include "history/UploadHistory.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Fixed time that make() installs as the clock, so every Date field is the same text and the
// expected file bytes can be written out literally.
const QDateTime kChristmas(QDate(2012, 12, 24), QTime(18, 3, 11));

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare equal; the checks on ".bak" rely on that to test that no copy exists.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates any existing file. A failed ASSERT here returns only from this
// helper, and the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class History : public ::testing::Test {
protected:
    // Builds the history on the fixture's settings and temporary folder, with a fixed clock and
    // with reports collected in reports so tests can count them. Several instances made here share
    // the same folder and so the same SendLog.log, which is how the tests act out two runs of the
    // program.
    std::unique_ptr<UploadHistory> make(bool extra = false) {
        auto h = std::make_unique<UploadHistory>(settings, folder, extra);
        // Must be set before the first recordUpload, because each record takes its Date from this
        // clock.
        h->clock = [] { return kChristmas; };
        // Captures the fixture by pointer, so an instance must not outlive the test that made it.
        h->report = [this](const QString &text) { reports.append(text); };
        return h;
    }
    // folder already ends with a slash, so plain concatenation gives the file path.
    QString logPath() const { return folder + "SendLog.log"; }
    // The file's inode: a whole rewrite puts a new file in place, an append keeps it.
    ino_t inode() const {
        // The struct is zero-initialized and a failed stat gives 0, so a missing file reads as
        // inode 0.
        struct stat st {};
        return ::stat(QFile::encodeName(logPath()), &st) == 0 ? st.st_ino : 0;
    }

    // Declared before folder so that folder, which is initialized from dir.path(), sees a
    // constructed directory; members are initialized in declaration order. The directory and
    // everything in it are removed with the fixture.
    QTemporaryDir dir;
    QString folder = dir.path() + "/";
    // Default settings; tests that need logging off change KeepHistory before calling make().
    SettingsStore settings;
    QStringList reports;
};

TEST(LogDate, ShortDateWithFourDigitYearLongTimeWithoutZoneAndNoTimeAtMidnight) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(logDateText(kChristmas, german), "24.12.2012 18:03:11");
    // Exact midnight drops the time entirely, while one millisecond past midnight keeps it, so the
    // whole time is checked and not just hours, minutes and seconds.
    EXPECT_EQ(logDateText(QDateTime(QDate(2012, 12, 24), QTime(0, 0)), german), "24.12.2012");
    EXPECT_EQ(logDateText(QDateTime(QDate(2012, 12, 24), QTime(0, 0, 0, 1)), german), "24.12.2012 00:00:00");
    // The US locale's short date is widened to a four-digit year, and its long time is kept in
    // 12-hour form with the zone removed.
    EXPECT_EQ(logDateText(kChristmas, QLocale(QLocale::English, QLocale::UnitedStates)),
              "12/24/2012 6:03:11 PM");
    // A locale that writes four digits already keeps its format.
    EXPECT_EQ(logDateText(kChristmas, QLocale(QLocale::Swedish, QLocale::Sweden)), "2012-12-24 18:03:11");
}

TEST_F(History, ThreeRecordsGiveTwentyOneLinesAndDeletingAllAnEmptyFile) {
    // Records take their date format from the default locale, so it is set before recording and
    // restored right after, before any check can stop the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto h = make();
    // Without a filename argument the Filename element is empty. With an empty delete link, as in
    // the next call, the Delete URL element is written empty rather than left out.
    h->recordUpload("http://i/a.png", "http://i/delete/a");
    h->recordUpload("http://i/b.png", "", "[capture]");
    h->recordUpload("http://i/c.png", "http://i/delete/c", "[capture]");
    QLocale::setDefault(QLocale::system());

    // Each record is seven CRLF-terminated lines, so three records give the 21 line ends counted
    // below.
    const QByteArray expected = "<LVItem>\r\n"
                                "  <Date>24.12.2012 18:03:11</Date>\r\n"
                                "  <Filename></Filename>\r\n"
                                "  <URL>http://i/a.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL>http://i/delete/a</Delete URL>\r\n"
                                "</LVItem>\r\n"
                                "<LVItem>\r\n"
                                "  <Date>24.12.2012 18:03:11</Date>\r\n"
                                "  <Filename>[capture]</Filename>\r\n"
                                "  <URL>http://i/b.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL></Delete URL>\r\n"
                                "</LVItem>\r\n"
                                "<LVItem>\r\n"
                                "  <Date>24.12.2012 18:03:11</Date>\r\n"
                                "  <Filename>[capture]</Filename>\r\n"
                                "  <URL>http://i/c.png</URL>\r\n"
                                "  <Comment></Comment>\r\n"
                                "  <Delete URL>http://i/delete/c</Delete URL>\r\n"
                                "</LVItem>\r\n";
    EXPECT_EQ(readAll(logPath()), expected);
    EXPECT_EQ(readAll(logPath()).count("\r\n"), 21);
    // A fresh instance that loaded nothing holds the same records in its session list and its log
    // list.
    EXPECT_EQ(h->sessionRecords().records(), h->logRecords().records());
    // The saved file must not be readable by group or others.
    EXPECT_FALSE(QFile::permissions(logPath()) & (QFile::ReadGroup | QFile::ReadOther));

    // Removes the b record; the save must rewrite the whole file rather than append to it.
    h->logRecords().removeRecord(1); // a rewrite after appends must not keep the removed row's bytes
    h->saveLog();
    // Offsets of the b and c records; starting the search at 1 skips the a record at offset 0.
    // Keeping everything before b and everything from c on gives a's seven lines followed by c's.
    const qsizetype second = expected.indexOf("<LVItem>", 1);
    const qsizetype third = expected.indexOf("<LVItem>", second + 1);
    EXPECT_EQ(readAll(logPath()), expected.left(second) + expected.mid(third));
    // An append after the rewrite must still leave a file that parses back to the list.
    h->recordUpload("http://i/d.png", "");
    EXPECT_EQ(parseLog(readAll(logPath())).records, h->logRecords().records());

    // Clearing the list and saving leaves a zero-length file; the file is not removed.
    h->logRecords().clear();
    h->saveLog();
    EXPECT_TRUE(QFileInfo::exists(logPath()));
    EXPECT_EQ(readAll(logPath()), QByteArray());
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

TEST_F(History, RecordsAndCommentsSurviveARestartTheSessionDoesNot) {
    auto first = make();
    first->recordUpload("http://i/a.png", "http://i/d/a");
    first->recordUpload("http://i/b.png", "http://i/d/b");
    // XML-special characters, markup and non-Latin letters in a comment must come back unchanged
    // after the save and load.
    first->logRecords().setComment(0, "x < y & <b>bold</b> \u00e9\u4e2d");
    first->saveLog();
    const QList<LogRecord> saved = first->logRecords().records();

    auto second = make();
    second->loadLog();
    EXPECT_EQ(second->logRecords().records(), saved);
    EXPECT_EQ(second->logRecords().record(0).comment, "x < y & <b>bold</b> \u00e9\u4e2d");
    // The session list belongs to one instance only, so a new instance starts it empty even after
    // loading the file.
    EXPECT_EQ(second->sessionRecords().rowCount(), 0);
}

TEST(LogReading, CaseRulesEncodingsAndOddLines) {
    // UTF-16 text placed after the FF FE mark; sizeof counts the terminating null, and the two
    // bytes taken off drop it.
    static constexpr char16_t kUtf16[] = u"<LVItem>\r\n<URL>\u00e9</URL>\r\n</LVItem>\r\n";
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<LogRecord> records;
    };
    // LogRecord fields are, in order: date, filename, url, comment, delete link. The cases show
    // that record markers match in any case, while a field tag in another case still claims its
    // field and leaves the value empty, even when a later line carries the tag exactly.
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
    // Every case here must read as intact, including the empty file, which gives no records.
    for (const Case &c : cases) {
        const LogContents contents = parseLog(c.bytes);
        EXPECT_EQ(contents.records, c.records) << c.name;
        EXPECT_TRUE(contents.intact) << c.name;
    }
}

// Good records around a damaged part are kept, and the result is marked not intact. A second
// opening line starts the record over and drops the unclosed one before it. Undecodable bytes
// become U+FFFD.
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
        {"a record without its closing line",
         "<LVItem>\r\n  <URL>damaged</URL>\r\n<LVItem>\r\n  <URL>b</URL>\r\n</LVItem>\r\n" + good,
         {"b", "a"}},
        {"undecodable bytes", "<LVItem>\r\n  <URL>b\xFF</URL>\r\n</LVItem>\r\n", {"b\uFFFD"}},
    };
    for (const Case &c : cases) {
        const LogContents contents = parseLog(c.bytes);
        QStringList urls;
        for (const LogRecord &r : contents.records)
            urls.append(r.url);
        EXPECT_EQ(urls, c.urls) << c.name;
        // Each case must be reported as not intact, which is what later makes a save keep the file
        // aside.
        EXPECT_FALSE(contents.intact) << c.name;
    }
}

TEST_F(History, AddedRecordsAreAppendedAndTheFileEqualsAWholeRewrite) {
    auto h = make();
    h->recordUpload("http://i/a.png", "http://i/delete/a");
    // Inode after the first save; the appends that follow must keep the same file in place.
    const ino_t written = inode();
    const QString label = "\u00e9\u4e2d";
    h->recordUpload("http://i/b.png", "", label);
    h->recordUpload("http://i/c.png", "http://i/delete/c", label);
    EXPECT_EQ(inode(), written) << "appended, not rewritten";
    // The appended file must be byte for byte what a whole rewrite of the list would give, so
    // appending and rewriting can stand in for each other.
    EXPECT_EQ(readAll(logPath()), logBytes(h->logRecords().records()));

    // Another run that read the file appends to it too, and so does a first save after a rewrite.
    auto next = make();
    next->loadLog();
    next->recordUpload("http://i/d.png", "");
    EXPECT_EQ(inode(), written);
    // A changed comment is only saved by a whole rewrite, which puts a new file in place, so the
    // inode changes.
    next->logRecords().setComment(0, "rewritten");
    next->saveLog();
    const ino_t rewritten = inode();
    EXPECT_NE(rewritten, written);
    next->recordUpload("http://i/e.png", "");
    EXPECT_EQ(inode(), rewritten);
    EXPECT_EQ(readAll(logPath()), logBytes(next->logRecords().records()));
    // Records a, b and c from the first instance, plus d and e from this one.
    EXPECT_EQ(next->logRecords().rowCount(), 5);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();

    // A file not written the way this program writes it (LF line ends) is replaced, never appended to.
    QByteArray lf = readAll(logPath());
    // With LF line ends the file no longer matches logBytes for its records, so the next record
    // must replace it rather than append to it.
    lf.replace("\r\n", "\n");
    writeAll(logPath(), lf);
    auto third = make();
    third->loadLog();
    third->recordUpload("http://i/f.png", "");
    EXPECT_EQ(readAll(logPath()), logBytes(third->logRecords().records()));
    // The five earlier records plus f.
    EXPECT_EQ(third->logRecords().rowCount(), 6);
}

// Whatever happened to the file since it was written, the next record reads it again, merges what changed
// into the list and replaces the file whole with the list; a damaged file is kept aside first.
TEST_F(History, AFileChangedBehindTheListsBackIsMergedAndRewrittenNotAppendedTo) {
    // Puts the modification time back so that, in the case that uses it, the file's time alone
    // does not show the edit.
    const auto setBackTimes = [](const QString &path, const QDateTime &when) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const struct {
        const char *change;
        std::function<void(const QString &path, const QByteArray &bytes)> apply;
        QStringList urls; // after c was recorded
        // Set for the one change the test expects to damage the file, so it is copied to ".bak"
        // and reported once.
        bool keptAside = false;
    } cases[] = {
        {"the last byte edited",
         [](const QString &path, const QByteArray &bytes) { writeAll(path, bytes.chopped(1) + 'X'); },
         {"a", "b", "c"}},
        {"a byte in the middle edited, modification time set back",
         [&](const QString &path, const QByteArray &bytes) {
             const QDateTime before = QFileInfo(path).lastModified();
             QByteArray edited = bytes;
             edited[edited.size() / 2] = '#';
             writeAll(path, edited);
             setBackTimes(path, before);
         },
         {"a", "b", "c"},
         true},
        {"truncated",
         [](const QString &path, const QByteArray &bytes) {
             // 11 is the length of "</LVItem>\r\n", so only the a record remains. The merge then
             // treats b as removed by another run, giving a and c.
             writeAll(path, bytes.left(bytes.indexOf("</LVItem>\r\n") + 11));
         },
         {"a", "c"}},
        {"grown",
         [](const QString &path, const QByteArray &bytes) {
             // A record added by another run is placed before this instance's new record c.
             writeAll(path, bytes + "<LVItem>\r\n  <URL>theirs</URL>\r\n</LVItem>\r\n");
         },
         {"a", "b", "theirs", "c"}},
        {"replaced by a copy",
         [](const QString &path, const QByteArray &bytes) {
             // Same bytes under a new file, so the inode changes while nothing is lost.
             writeAll(path + ".new", bytes);
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".new", path));
         },
         {"a", "b", "c"}},
        {"removed",
         [](const QString &path, const QByteArray &) { ASSERT_TRUE(QFile::remove(path)); },
         {"a", "b", "c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        // Each case starts from an empty folder, so no file or ".bak" is left over from the
        // previous case.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        reports.clear();
        auto h = make();
        h->recordUpload("http://i/a.png", "http://i/delete/a");
        h->recordUpload("http://i/b.png", "http://i/delete/b");
        c.apply(logPath(), readAll(logPath()));
        // Kept so that, when the file is kept aside, the ".bak" copy can be compared with what was
        // on disk before the next record.
        const QByteArray changed = readAll(logPath());
        h->recordUpload("http://i/c.png", "");
        QStringList urls;
        for (const LogRecord &r : h->logRecords().records())
            urls.append(QString(r.url).remove("http://i/").remove(".png"));
        EXPECT_EQ(urls, c.urls);
        EXPECT_EQ(readAll(logPath()), logBytes(h->logRecords().records()));
        // A second record after the rewrite must again leave the file equal to the list.
        h->recordUpload("http://i/d.png", "");
        EXPECT_EQ(readAll(logPath()), logBytes(h->logRecords().records()));
        EXPECT_EQ(reports.size(), c.keptAside ? 1 : 0) << reports.join('|').toStdString();
        // readAll gives an empty array for a missing ".bak", so this also checks that no copy was
        // made when none was expected.
        EXPECT_EQ(readAll(logPath() + ".bak"), c.keptAside ? changed : QByteArray());
    }
}

// A run that keeps the list between records (shotlyn --upload) reads the file again only when another
// run changed it.
TEST_F(History, ALoadedListFollowsRecordsAnotherRunAdded) {
    auto mine = make();
    // Called before the file exists; the list stays empty and the next record creates the file.
    mine->loadLogIfChanged();
    mine->recordUpload("http://i/a.png", "");
    auto theirs = make();
    theirs->loadLog();
    theirs->recordUpload("http://i/b.png", "");
    // The other instance appended b, so this reload brings the list to two records.
    mine->loadLogIfChanged();
    EXPECT_EQ(mine->logRecords().rowCount(), 2);
    mine->recordUpload("http://i/c.png", "");
    // The file changed only through this instance's own append, so reloading must not add c a
    // second time.
    mine->loadLogIfChanged();
    EXPECT_EQ(mine->logRecords().rowCount(), 3);
    EXPECT_EQ(readAll(logPath()), logBytes(mine->logRecords().records()));
}

// Flattens each record to its URL and delete link, with " #" and the comment only when there is
// one, so a single comparison covers links and comments.
QStringList urlsAndDeleteLinks(const QList<LogRecord> &records) {
    QStringList out;
    for (const LogRecord &r : records)
        out.append(r.url + ' ' + r.deleteUrl + (r.comment.isEmpty() ? QString() : " #" + r.comment));
    return out;
}

// Two windows on one data folder (or a window and shotlyn --upload): each save keeps what the other added,
// removed or commented, delete links included.
TEST_F(History, RecordsAndEditsOfAnotherRunSurviveTheNextSave) {
    auto first = make();
    // Both instances load before either writes, so each starts from the same empty state.
    first->loadLog();
    auto second = make();
    second->loadLog();
    first->recordUpload("http://i/a.png", "http://i/delete/a");
    second->recordUpload("http://i/b.png", "http://i/delete/b");
    first->recordUpload("http://i/c.png", "http://i/delete/c");
    // Records from the two instances, written in turn, all land in the file in order; neither
    // instance's save drops the other's record.
    EXPECT_EQ(urlsAndDeleteLinks(parseLog(readAll(logPath())).records),
              (QStringList{"http://i/a.png http://i/delete/a", "http://i/b.png http://i/delete/b",
                           "http://i/c.png http://i/delete/c"}));

    // The second removes a and comments b from the list it has; the first then records d.
    ASSERT_EQ(second->logRecords().record(0).url, "http://i/a.png");
    second->logRecords().removeRecord(0);
    second->logRecords().setComment(0, "theirs");
    second->saveLog();
    // The merge must take the removal of a and the comment on b from the file, and keep c and the
    // new d from this instance.
    first->recordUpload("http://i/d.png", "http://i/delete/d");
    const QStringList expected = {"http://i/b.png http://i/delete/b #theirs",
                                  "http://i/c.png http://i/delete/c", "http://i/d.png http://i/delete/d"};
    EXPECT_EQ(urlsAndDeleteLinks(parseLog(readAll(logPath())).records), expected);
    EXPECT_EQ(urlsAndDeleteLinks(first->logRecords().records()), expected);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('|').toStdString();
}

// The arguments are base, ours, theirs and a flag. With the flag true, a, which is in base and
// ours but missing from theirs, counts as removed. b keeps our comment over theirs, and the new
// record t comes before our new c.
TEST(LogMerge, ADamagedFileRemovesNothing) {
    const auto record = [](const char *url, const char *comment = "") {
        return LogRecord{"d", "f", url, comment, QString()};
    };
    const QList<LogRecord> base = {record("a"), record("b", "old")};
    const QList<LogRecord> ours = {record("a"), record("b", "ours"), record("c")};
    const QList<LogRecord> theirs = {record("b", "theirs"), record("t")};
    EXPECT_EQ(mergeLogRecords(base, ours, theirs, true),
              (QList<LogRecord>{record("b", "ours"), record("t"), record("c")}));
    // With the flag false, as for a file that did not read intact, a missing record is not taken
    // as removed, so a stays.
    EXPECT_EQ(mergeLogRecords(base, ours, theirs, false),
              (QList<LogRecord>{record("a"), record("b", "ours"), record("t"), record("c")}));
}

// On a full disk (a file size limit here) neither an append nor a rewrite leaves a shorter file: the save
// fails, is reported, and the file keeps what it held.
TEST_F(History, AFullDiskLeavesTheFileAsItWasAndIsReported) {
    const struct {
        const char *save;
        std::function<void(UploadHistory &)> change;
    } cases[] = {
        {"an append", [](UploadHistory &h) { h.recordUpload("http://i/c.png", "http://i/delete/c"); }},
        {"a rewrite",
         [](UploadHistory &h) {
             h.logRecords().setComment(0, "a comment");
             h.saveLog();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.save);
        // Removes the file left by the previous case so both cases start from the same two
        // records.
        QFile::remove(logPath());
        auto h = make();
        h->recordUpload("http://i/a.png", "http://i/delete/a");
        h->recordUpload("http://i/b.png", "http://i/delete/b");
        const QByteArray before = readAll(logPath());
        // The limit is the file's current size, so the save in the case cannot leave a longer
        // file. The callback returns 1 only when exactly one report names the log path, and the
        // test expects status 1.
        const int status = exitStatusWithFileSizeLimit(before.size(), [&] {
            c.change(*h);
            return reports.size() == 1 && reports[0].contains(logPath()) ? 1 : 0;
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(readAll(logPath()), before);
        // Hidden is included so that no temporary or backup file, dot-named or not, may remain
        // beside the log.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"SendLog.log"});
    }
}

// A crash while a record is appended leaves part of it: the records before it are read, the damaged file is
// kept aside and reported, and the next save writes a whole file.
TEST_F(History, ARecordCutShortByACrashIsTheOnlyOneLostAndIsReported) {
    const struct {
        const char *cut;
        qsizetype keep; // bytes of the last record kept; negative counts from its end
        int recordsRead;
        bool damaged;
    } cases[] = {
        {"after its first line", 10, 2, true},
        {"in a value", 40, 2, true},
        {"inside the closing line", -5, 2, true},
        {"between CR and LF of the closing line", -1, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        reports.clear();
        auto h = make();
        for (const char *url : {"http://i/a.png", "http://i/b.png", "http://i/c.png"})
            h->recordUpload(url, "");
        const QByteArray whole = readAll(logPath());
        const qsizetype last = whole.lastIndexOf("<LVItem>");
        // A negative keep counts back from the end of the whole file, which is also the end of the
        // last record.
        const QByteArray torn = whole.left(c.keep >= 0 ? last + c.keep : whole.size() + c.keep);
        writeAll(logPath(), torn);

        auto after = make();
        after->loadLog();
        EXPECT_EQ(after->logRecords().rowCount(), c.recordsRead);
        after->recordUpload("http://i/d.png", "");
        // The next record must write the whole file, so the torn bytes do not stay in front of an
        // append.
        EXPECT_EQ(readAll(logPath()), logBytes(after->logRecords().records()));
        EXPECT_EQ(readAll(logPath() + ".bak"), c.damaged ? torn : QByteArray());
        EXPECT_EQ(reports.size(), c.damaged ? 1 : 0) << reports.join('|').toStdString();
    }
}

TEST_F(History, ADamagedFileIsCopiedAsideOnceBeforeItIsReplaced) {
    const QByteArray damaged =
        "<LVItem>\r\n  <URL>a</URL>\r\n</LVItem>\r\n<LVItem>\r\n  <URL>lost?</URL>\r\n";
    writeAll(logPath(), damaged);
    // An existing ".bak" is not overwritten; the damaged file goes to the next free name,
    // ".bak.1".
    writeAll(logPath() + ".bak", "an earlier copy");
    auto h = make();
    h->loadLog();
    ASSERT_EQ(h->logRecords().rowCount(), 1);
    // Only a save may copy the file aside or replace it.
    EXPECT_EQ(readAll(logPath()), damaged) << "loading alone changes nothing";
    EXPECT_TRUE(reports.isEmpty());

    h->recordUpload("http://i/b.png", "");
    // Two records give one copy and one report; the second record finds the file already replaced.
    h->recordUpload("http://i/c.png", "");
    EXPECT_EQ(readAll(logPath() + ".bak"), "an earlier copy");
    EXPECT_EQ(readAll(logPath() + ".bak.1"), damaged);
    EXPECT_FALSE(QFileInfo::exists(logPath() + ".bak.2"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(logPath() + ".bak.1")) << reports[0].toStdString();
    // a from the damaged file plus b and c.
    EXPECT_EQ(parseLog(readAll(logPath())).records.size(), 3);
}

TEST_F(History, AFileThatCannotBeReadOrWrittenIsReportedOnceAndUploadsGoOn) {
    // A directory under the log's name can be neither read as a file nor replaced by one.
    ASSERT_TRUE(QDir(folder).mkdir("SendLog.log")); // neither readable as a file nor replaceable
    auto h = make();
    h->loadLog();
    h->recordUpload("http://i/a.png", "");
    h->recordUpload("http://i/b.png", "");
    // The failed load and both failed saves together give a single report.
    EXPECT_EQ(reports.size(), 1) << reports.join('|').toStdString();
    EXPECT_TRUE(reports.value(0).contains(logPath()));
    // The lists still take the records in memory even though the file cannot be written.
    EXPECT_EQ(h->logRecords().rowCount(), 2);
    EXPECT_EQ(h->sessionRecords().rowCount(), 2);
    EXPECT_TRUE(QFileInfo(logPath()).isDir());
}

TEST_F(History, AWriteFailureIsReportedOnceAndTheNextSaveTriesAgain) {
    auto h = make();
    ASSERT_TRUE(QDir(folder).mkdir("SendLog.log"));
    // Both saves fail; the test expects a single report for the two.
    h->recordUpload("http://i/a.png", "");
    h->recordUpload("http://i/b.png", "");
    EXPECT_EQ(reports.size(), 1) << reports.join('|').toStdString();
    // With the directory gone, the next save must write a, b and c, so the records whose saves
    // failed are not lost.
    ASSERT_TRUE(QDir(folder).rmdir("SendLog.log"));
    h->recordUpload("http://i/c.png", "");
    EXPECT_EQ(parseLog(readAll(logPath())).records.size(), 3);
}

TEST_F(History, WithLoggingOffUploadsAreListedInTheSessionOnly) {
    writeAll(logPath(), "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n");
    // Logging is switched off before the instance is made.
    settings.setValue(BoolSetting::KeepHistory, false);
    auto h = make();
    h->loadLog();
    h->recordUpload("http://i/a.png", "");
    EXPECT_EQ(h->sessionRecords().rowCount(), 1);
    // The log list holds only the loaded record; a goes to the session list alone, and the file
    // keeps its old bytes.
    EXPECT_EQ(h->logRecords().rowCount(), 1);
    EXPECT_EQ(readAll(logPath()), "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n");
}

TEST_F(History, AnExtraInstanceNeitherLoadsNorSavesTheFile) {
    const QByteArray old = "<LVItem>\r\n  <URL>old</URL>\r\n</LVItem>\r\n";
    writeAll(logPath(), old);
    // Extra instance: loadLog leaves the list empty, and neither recordUpload nor saveLog writes
    // the file. The record is still kept in both lists in memory.
    auto h = make(true);
    h->loadLog();
    EXPECT_EQ(h->logRecords().rowCount(), 0);
    h->recordUpload("http://i/a.png", "");
    h->saveLog();
    EXPECT_EQ(h->logRecords().rowCount(), 1);
    EXPECT_EQ(h->sessionRecords().rowCount(), 1);
    EXPECT_EQ(readAll(logPath()), old);
}

TEST_F(History, AMissingFileOrFolderIsNoError) {
    auto h = make();
    h->loadLog();
    EXPECT_EQ(h->logRecords().rowCount(), 0);
    // Built without make(), so its clock is the default one; only report is wired to collect
    // messages.
    UploadHistory nowhere(settings, folder + "missing/", false);
    nowhere.report = [this](const QString &text) { reports.append(text); };
    nowhere.recordUpload("http://i/a.png", "");
    EXPECT_EQ(nowhere.logRecords().rowCount(), 1);
    // Recording into a missing folder does not create it, and no report is made.
    EXPECT_FALSE(QFileInfo::exists(folder + "missing"));
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
