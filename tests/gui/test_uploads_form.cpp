// The uploads window on the offscreen platform: its layout, and the right-click commands on both lists.
#include "AppGlobals.h"
#include "PendingRowDelegate.h"
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "ServiceConfig.h"
#include "ShotlynApp.h"
#include "ShotlynMain.h"
#include "UploadHistory.h"
#include "UploadsForm.h"
#include "xSettings.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Stands in for the browser: remembers every link the desktop was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

class UploadsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        history.Clock = [] { return QDateTime(QDate(2012, 12, 24), QTime(18, 3, 11)); };
        history.AddLog("http://i/1.png", "http://i/del/1");
        history.AddLog("http://i/2.png", "http://i/del/2");
        settings.SetSettingBool("settingsEnableLog", false);
        history.AddLog("http://i/3.png", "http://i/del/3"); // in this run's list only
        form = std::make_unique<TUploadsForm>(history, prompter, new TPendingRowDelegate);
    }
    void TearDown() override {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void Run(const char *item) {
        QAction *action = form->PopupMenu2->findChild<QAction *>(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }
    // Shows a tab (0: "Current Session", 1: "History Log") and selects a row of its list, or none.
    QTableView *Show(int tab, int row = -1) {
        form->PageControl1->setCurrentIndex(tab);
        QTableView *view = tab == 0 ? form->ListView2 : form->ListView1;
        view->clearSelection();
        if (row >= 0)
            view->selectRow(row);
        return view;
    }
    QByteArray LogFile() const {
        QFile f(history.LogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList Urls(TRecordList &list) const {
        QStringList urls;
        for (const TLogRecord &r : list.Records())
            urls.append(r.URL);
        return urls;
    }

    QTemporaryDir dir;
    TSettingsStore settings;
    TUploadHistory history{settings, dir.path() + "/", false};
    RecordingPrompter prompter;
    UrlCatcher catcher;
    std::unique_ptr<TUploadsForm> form;
};

TEST_F(UploadsWindow, LayoutTabsColumnsAndMenu) {
    EXPECT_EQ(form->windowTitle(), "UploadsForm");
    EXPECT_EQ(form->size(), QSize(962, 471));
    ASSERT_EQ(form->PageControl1->count(), 2);
    EXPECT_EQ(form->PageControl1->tabText(0), "Current Session");
    EXPECT_EQ(form->PageControl1->tabText(1), "History Log");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    const QList<std::pair<QTableView *, QList<int>>> widths = {{form->ListView2, {125, 220, 160, 200, 150}},
                                                               {form->ListView1, {125, 270, 190, 200, 150}}};
    for (const auto &[view, expected] : widths) {
        QList<int> actual;
        QStringList captions;
        for (int c = 0; c < 5; ++c) {
            actual.append(view->columnWidth(c));
            captions.append(view->model()->headerData(c, Qt::Horizontal).toString());
        }
        EXPECT_EQ(actual, expected) << view->objectName().toStdString();
        EXPECT_EQ(captions, QStringList({"Date", "Filename", "URL", "Comment", "Delete URL"}));
        EXPECT_EQ(view->toolTip(), "Right-click for menu");
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_TRUE(view->isEnabled());
    }
    EXPECT_EQ(form->ListView2->model()->rowCount(), 3);
    EXPECT_EQ(form->ListView1->model()->rowCount(), 2);

    QStringList items;
    for (QAction *a : form->PopupMenu2->actions())
        items.append(a->objectName() + "=" + (a->isSeparator() ? "-" : a->text()));
    EXPECT_EQ(items, QStringList({"OpenURLinbrowser1=Open URL in browser",
                                  "CopyURLtoclipboard1=Copy URL to clipboard",
                                  "OpenDeleteURL1=Open Delete URL", "EditComment1=Edit Comment",
                                  "Deleteselected1=Delete selected", "DeleteAll1=Delete All", "N3=-",
                                  "CopyallURLstoclipboard1=Copy all URLs to clipboard",
                                  "OpenallURLsinbrowser1=Open all URLs in browser",
                                  "BuildhtmlwithURLlinks1=Build html with URL links"}));
}

TEST_F(UploadsWindow, LinkCommandsActOnTheListShown) {
    Show(0, 2);
    Run("OpenURLinbrowser1");
    Run("OpenDeleteURL1");
    Run("CopyURLtoclipboard1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/3.png");
    Show(1, 1);
    Run("OpenURLinbrowser1");
    Run("CopyURLtoclipboard1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/2.png");
    Show(1);
    Run("OpenURLinbrowser1"); // no row selected: nothing
    Run("CopyURLtoclipboard1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/2.png");
    EXPECT_EQ(catcher.opened, QStringList({"http://i/3.png", "http://i/del/3", "http://i/2.png"}));

    catcher.opened.clear();
    Run("CopyallURLstoclipboard1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/1.png\r\nhttp://i/2.png\r\n");
    Run("OpenallURLsinbrowser1");
    EXPECT_EQ(catcher.opened, QStringList({"http://i/1.png", "http://i/2.png"}));
    Show(0);
    Run("DeleteAll1");
    Run("CopyallURLstoclipboard1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(UploadsWindow, DoubleClickOpensAndDeleteKeyRemovesOnTheSessionListOnly) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableView *session = Show(0, 1);
    const QRect cell = session->visualRect(session->model()->index(1, 2));
    QTest::mouseClick(session->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(session->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(catcher.opened, QStringList({"http://i/2.png"}));
    QTest::keyClick(session, Qt::Key_Delete);
    EXPECT_EQ(Urls(history.Session()), QStringList({"http://i/1.png", "http://i/3.png"}));

    const QByteArray saved = LogFile();
    QTableView *log = Show(1, 0);
    QTest::keyClick(log, Qt::Key_Delete);
    EXPECT_EQ(history.Log().rowCount(), 2);
    EXPECT_EQ(LogFile(), saved);
}

TEST_F(UploadsWindow, EditingAndDeletingChangeTheFileOnlyForTheHistoryList) {
    const QByteArray saved = LogFile();
    prompter.inputAnswer = "on the session list";
    Show(0, 0);
    Run("EditComment1");
    EXPECT_EQ(history.Session().Record(0).Comment, "on the session list");
    EXPECT_EQ(history.Log().Record(0).Comment, "");
    Run("DeleteAll1");
    EXPECT_EQ(history.Session().rowCount(), 0);
    EXPECT_EQ(LogFile(), saved);

    prompter.inputAnswer = QString(); // cancelled
    Show(1, 1);
    Run("EditComment1");
    EXPECT_EQ(LogFile(), saved);
    prompter.inputAnswer = "a < b & c";
    Run("EditComment1");
    EXPECT_TRUE(LogFile().contains("\r\n  <Comment>a < b & c</Comment>\r\n  <Delete URL>http://i/del/2<"));
    Run("Deleteselected1");
    EXPECT_EQ(Urls(history.Log()), QStringList({"http://i/1.png"}));
    EXPECT_EQ(LogFile().count("<LVItem>"), 1);
    Run("DeleteAll1");
    EXPECT_EQ(LogFile(), QByteArray());
}

TEST_F(UploadsWindow, TheExportPageHasOneLinkLinePerRow) {
    Show(1, 0);
    prompter.inputAnswer = "C1";
    Run("EditComment1");
    const QString page = dir.filePath("links.html");
    QTimer::singleShot(0, [&] {
        form->UrlSaveDialog->selectFile(page);
        QMetaObject::invokeMethod(form->UrlSaveDialog, "accept");
    });
    Run("BuildhtmlwithURLlinks1");
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "<a href=\"http://i/1.png\">http://i/1.png (C1)</a><p>\r\n"
                           "<a href=\"http://i/2.png\">http://i/2.png ()</a><p>\r\n");
    EXPECT_EQ(catcher.opened, QStringList({QUrl::fromLocalFile(page).toString()}));

    catcher.opened.clear();
    QTimer::singleShot(0, [&] { form->UrlSaveDialog->reject(); });
    Run("BuildhtmlwithURLlinks1");
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(UploadsWindow, OnlyWebLinksAreOpened) {
    history.Session().SetComment(0, "");
    history.Session().Append({"d", "", "file:///etc/passwd", "", "javascript:alert(1)"});
    Show(0, 3);
    Run("OpenURLinbrowser1");
    Run("OpenDeleteURL1");
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(UploadsWindowExtra, TheHistoryListIsDisabledInAnExtraInstance) {
    QTemporaryDir dir;
    TSettingsStore settings;
    TUploadHistory history(settings, dir.path() + "/", true);
    RecordingPrompter prompter;
    TUploadsForm form(history, prompter, nullptr);
    EXPECT_FALSE(form.ListView1->isEnabled());
    EXPECT_TRUE(form.ListView2->isEnabled());
}

// The program loads the history at start-up (not in an extra instance) and records the queue's uploads.
TEST(UploadsWindowInTheProgram, HistoryLoadedAtStartAndFedByTheQueue) {
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    const QString log = root.filePath("data/Shotlyn/SendLog.log");
    ASSERT_TRUE(QDir().mkpath(root.filePath("data/Shotlyn")));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<LVItem>\r\n  <URL>http://i/old.png</URL>\r\n</LVItem>\r\n");
    f.close();
    ServiceConfig config;
    config.siteUrl = QUrl("http://test");
    config.apiUrl = QUrl("http://127.0.0.1:9");
    RecordingPrompter prompter;
    for (const bool extra : {false, true}) {
        TShotlynApp app({}, extra, config, root.filePath("program"), prompter);
        app.Start();
        ASSERT_NE(app.UploadsWindow(), nullptr);
        EXPECT_EQ(app.History()->Log().rowCount(), extra ? 0 : 1);
        EXPECT_EQ(app.UploadsWindow()->ListView1->isEnabled(), !extra);
        Globals().CaptureLabel = "(window)";
        app.MainWindow()->Driver().AddLog("http://i/new.png", "http://i/del/new");
        Globals().CaptureLabel.clear();
        EXPECT_EQ(app.History()->Session().Record(0).Filename, "(window)");
        app.ShowUploads();
        EXPECT_TRUE(app.UploadsWindow()->isVisible());
        app.UploadsWindow()->close();
        EXPECT_FALSE(app.UploadsWindow()->isVisible());
        EXPECT_EQ(app.UploadsWindow()->ListView2->model()->rowCount(), 1);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_EQ(saved.count("<LVItem>"), 2) << "the extra instance wrote nothing";
    EXPECT_TRUE(saved.contains("  <Filename>(window)</Filename>\r\n  <URL>http://i/new.png</URL>\r\n"));
    qunsetenv("XDG_DATA_HOME");
}

} // namespace

#include "test_uploads_form.moc"
