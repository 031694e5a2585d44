// The uploads window on the offscreen platform: its layout, and the right-click commands on both lists.
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/MainWindow.h"
#include "app/PendingRowDelegate.h"
#include "app/ShotlynApp.h"
#include "history/UploadHistory.h"
#include "history/UploadsWindow.h"
#include "service/ServiceConfig.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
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
#include <QToolButton>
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

class UploadsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        history.clock = [] { return QDateTime(QDate(2012, 12, 24), QTime(18, 3, 11)); };
        history.recordUpload("http://i/1.png", "http://i/del/1");
        history.recordUpload("http://i/2.png", "http://i/del/2");
        settings.setValue(BoolSetting::KeepHistory, false);
        history.recordUpload("http://i/3.png", "http://i/del/3"); // in this run's list only
        form = std::make_unique<UploadsWindow>(history, prompter, new PendingRowDelegate);
    }
    void TearDown() override {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void run(const char *item) {
        QAction *action = form->listMenu->findChild<QAction *>(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }
    // Shows a tab (0: "Current Session", 1: "History Log") and selects a row of its list, or none.
    QTableView *show(int tab, int row = -1) {
        form->tabs->setCurrentIndex(tab);
        QTableView *view = tab == 0 ? form->sessionList : form->historyList;
        view->clearSelection();
        if (row >= 0)
            view->selectRow(row);
        return view;
    }
    QByteArray logFile() const {
        QFile f(history.logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList urls(RecordList &list) const {
        QStringList urls;
        for (const LogRecord &r : list.records())
            urls.append(r.url);
        return urls;
    }

    QTemporaryDir dir;
    SettingsStore settings;
    UploadHistory history{settings, dir.path() + "/", false};
    RecordingPrompter prompter;
    UrlCatcher catcher;
    std::unique_ptr<UploadsWindow> form;
};

TEST_F(UploadsWindowTest, LayoutTabsColumnsAndMenu) {
    EXPECT_EQ(form->windowTitle(), "UploadsForm");
    EXPECT_EQ(form->size(), QSize(962, 471));
    ASSERT_EQ(form->tabs->count(), 2);
    EXPECT_EQ(form->tabs->tabText(0), "Current Session");
    EXPECT_EQ(form->tabs->tabText(1), "History Log");
    EXPECT_EQ(form->tabs->currentIndex(), 0);
    const QList<std::pair<QTableView *, QList<int>>> widths = {
        {form->sessionList, {125, 220, 160, 200, 150}}, {form->historyList, {125, 270, 190, 200, 150}}};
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
    EXPECT_EQ(form->sessionList->model()->rowCount(), 3);
    EXPECT_EQ(form->historyList->model()->rowCount(), 2);

    QStringList items;
    for (QAction *a : form->listMenu->actions())
        items.append(a->objectName() + "=" + (a->isSeparator() ? "-" : a->text()));
    EXPECT_EQ(items,
              QStringList({"openLinkAction=Open URL in browser", "copyLinkAction=Copy URL to clipboard",
                           "openDeleteLinkAction=Open Delete URL", "editCommentAction=Edit Comment",
                           "deleteSelectedAction=Delete selected", "deleteAllAction=Delete All",
                           "separator=-", "copyAllLinksAction=Copy all URLs to clipboard",
                           "openAllLinksAction=Open all URLs in browser",
                           "buildHtmlPageAction=Build html with URL links"}));
}

TEST_F(UploadsWindowTest, LinkCommandsActOnTheListShown) {
    show(0, 2);
    run("openLinkAction");
    run("openDeleteLinkAction");
    run("copyLinkAction");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/3.png");
    show(1, 1);
    run("openLinkAction");
    run("copyLinkAction");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/2.png");
    show(1);
    run("openLinkAction"); // no row selected: nothing
    run("copyLinkAction");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/2.png");
    EXPECT_EQ(catcher.opened, QStringList({"http://i/3.png", "http://i/del/3", "http://i/2.png"}));

    catcher.opened.clear();
    run("copyAllLinksAction");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://i/1.png\r\nhttp://i/2.png\r\n");
    run("openAllLinksAction");
    EXPECT_EQ(catcher.opened, QStringList({"http://i/1.png", "http://i/2.png"}));
    show(0);
    run("deleteAllAction");
    run("copyAllLinksAction");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(UploadsWindowTest, DoubleClickOpensAndDeleteKeyRemovesOnTheSessionListOnly) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTableView *session = show(0, 1);
    const QRect cell = session->visualRect(session->model()->index(1, 2));
    QTest::mouseClick(session->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(session->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(catcher.opened, QStringList({"http://i/2.png"}));
    QTest::keyClick(session, Qt::Key_Delete);
    EXPECT_EQ(urls(history.sessionRecords()), QStringList({"http://i/1.png", "http://i/3.png"}));

    const QByteArray saved = logFile();
    QTableView *log = show(1, 0);
    QTest::keyClick(log, Qt::Key_Delete);
    EXPECT_EQ(history.logRecords().rowCount(), 2);
    EXPECT_EQ(logFile(), saved);
}

TEST_F(UploadsWindowTest, EditingAndDeletingChangeTheFileOnlyForTheHistoryList) {
    const QByteArray saved = logFile();
    prompter.inputAnswer = "on the session list";
    show(0, 0);
    run("editCommentAction");
    EXPECT_EQ(history.sessionRecords().record(0).comment, "on the session list");
    EXPECT_EQ(history.logRecords().record(0).comment, "");
    run("deleteAllAction");
    EXPECT_EQ(history.sessionRecords().rowCount(), 0);
    EXPECT_EQ(logFile(), saved);

    prompter.inputAnswer = QString(); // cancelled
    show(1, 1);
    run("editCommentAction");
    EXPECT_EQ(logFile(), saved);
    prompter.inputAnswer = "a < b & c";
    run("editCommentAction");
    EXPECT_TRUE(logFile().contains("\r\n  <Comment>a < b & c</Comment>\r\n  <Delete URL>http://i/del/2<"));
    run("deleteSelectedAction");
    EXPECT_EQ(urls(history.logRecords()), QStringList({"http://i/1.png"}));
    EXPECT_EQ(logFile().count("<LVItem>"), 1);
    run("deleteAllAction");
    EXPECT_EQ(logFile(), QByteArray());
}

TEST_F(UploadsWindowTest, TheExportPageHasOneLinkLinePerRow) {
    show(1, 0);
    prompter.inputAnswer = "C1";
    run("editCommentAction");
    const QString page = dir.filePath("links.html");
    QTimer::singleShot(0, [&] {
        form->saveDialog->selectFile(page);
        QMetaObject::invokeMethod(form->saveDialog, "accept");
    });
    run("buildHtmlPageAction");
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "<a href=\"http://i/1.png\">http://i/1.png (C1)</a><p>\r\n"
                           "<a href=\"http://i/2.png\">http://i/2.png ()</a><p>\r\n");
    EXPECT_EQ(catcher.opened, QStringList({QUrl::fromLocalFile(page).toString()}));

    catcher.opened.clear();
    QTimer::singleShot(0, [&] { form->saveDialog->reject(); });
    run("buildHtmlPageAction");
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(UploadsWindowTest, OnlyWebLinksAreOpened) {
    history.sessionRecords().setComment(0, "");
    history.sessionRecords().append({"d", "", "file:///etc/passwd", "", "javascript:alert(1)"});
    show(0, 3);
    run("openLinkAction");
    run("openDeleteLinkAction");
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST(UploadsWindowExtra, TheHistoryListIsDisabledInAnExtraInstance) {
    QTemporaryDir dir;
    SettingsStore settings;
    UploadHistory history(settings, dir.path() + "/", true);
    RecordingPrompter prompter;
    UploadsWindow form(history, prompter, nullptr);
    EXPECT_FALSE(form.historyList->isEnabled());
    EXPECT_TRUE(form.sessionList->isEnabled());
}

// The program loads the history at start-up (not in an extra instance) and records the queue's uploads; the
// window, built when it is first shown, shows what was recorded before.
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
        ShotlynApp app({}, extra, config, root.filePath("program"), prompter);
        app.start();
        EXPECT_EQ(app.history()->logRecords().rowCount(), extra ? 0 : 1);
        app.mainWindow()->driver().recordUpload("http://i/new.png", "http://i/del/new", "(window)");
        EXPECT_EQ(app.history()->sessionRecords().record(0).fileName, "(window)");
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_NE(w->objectName(), "UploadsWindow") << "built before it was asked for";

        app.mainWindow()->findChild<QToolButton *>("uploadsButton")->click();
        UploadsWindow *window = app.uploadsWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->historyList->isEnabled(), !extra);
        EXPECT_EQ(window->sessionList->model()->rowCount(), 1);
        EXPECT_EQ(window->historyList->model()->rowCount(), extra ? 1 : 2);
        window->close();
        EXPECT_FALSE(window->isVisible());
        app.mainWindow()->driver().recordUpload("http://i/later.png", "", "");
        EXPECT_EQ(window->sessionList->model()->rowCount(), 2);
        app.showUploads();
        EXPECT_EQ(app.uploadsWindow(), window) << "one window, shown again";
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    EXPECT_EQ(saved.count("<LVItem>"), 3) << "the extra instance wrote nothing";
    EXPECT_TRUE(saved.contains("  <Filename>(window)</Filename>\r\n  <URL>http://i/new.png</URL>\r\n"));
    qunsetenv("XDG_DATA_HOME");
}

} // namespace

#include "test_uploads_window.moc"
