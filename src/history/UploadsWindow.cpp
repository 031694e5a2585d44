/*
 * Builds the uploads window. Its two tabs show the history object's session and log RecordLists as
 * table models, and both tables share one right-click menu. Each command works on the list of the
 * tab shown, found through activeView and activeList. The commands that change a list call
 * saveLog, which (per UploadHistory) does nothing in an extra instance and otherwise replaces or
 * appends to SendLog.log after merging other runs' changes. Links go out only through openWebLink,
 * and the HTML export is written with writeFileAtomically.
 */
#include "history/UploadsWindow.h"

#include "history/RecordList.h"
#include "history/UploadHistory.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Prompter.h"
#include "text/WebLink.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Pixel widths for columns 0 to 4. The session set sums to 855 and the history set to 935, both
// within the 962-pixel client width.
constexpr int kSessionWidths[5] = {125, 220, 160, 200, 150};
constexpr int kLogWidths[5] = {125, 270, 190, 200, 150};
constexpr int kUrlColumn = 2;

// Links in the lists come from the image host and from SendLog.log; only web links are handed to the
// browser, so a changed log cannot make the desktop open a local file or program.
void openWebLink(const QString &link) {
    // Only links that isWebLink accepts are opened. Others are dropped without a message. A link
    // that passes is still parsed in StrictMode.
    if (isWebLink(link))
        QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
}

// The export escapes the values, so a link or comment cannot add markup or script to the page.
QString exportLine(const LogRecord &record) {
    // The escaped URL is used twice, as href and as text. For example, a&b becomes a&amp;b, and a
    // quote becomes &quot;, so it cannot end the attribute early.
    const QString url = record.url.toHtmlEscaped();
    return QStringLiteral("<a href=\"") + url + QStringLiteral("\">") + url + QStringLiteral(" (") +
           record.comment.toHtmlEscaped() + QStringLiteral(")</a><p>");
}

} // namespace

// Qt::Window makes the widget a separate top-level window even when it has a parent.
UploadsWindow::UploadsWindow(UploadHistory &history, Prompter &prompter,
                             QAbstractItemDelegate *sessionRowPainter, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history), m_prompter(prompter) {
    setUpWindow(sessionRowPainter);
}

void UploadsWindow::setUpWindow(QAbstractItemDelegate *sessionRowPainter) {
    setObjectName(QStringLiteral("UploadsWindow"));
    setWindowTitle(QStringLiteral("UploadsForm"));
    resize(kClientWidth, kClientHeight);

    // The menu must exist before makeList runs, because every list's right-click handler pops up
    // listMenu.
    createMenu();
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    sessionList = makeList(m_history.sessionRecords(), kSessionWidths);
    sessionList->setObjectName(QStringLiteral("sessionList"));
    // setItemDelegate does not take ownership. The painter is reparented to sessionList so it is
    // deleted with that view.
    if (sessionRowPainter) {
        sessionRowPainter->setParent(sessionList);
        sessionList->setItemDelegate(sessionRowPainter);
    }
    // The Delete key is caught only for sessionList. See eventFilter.
    sessionList->installEventFilter(this);
    connect(sessionList, &QAbstractItemView::doubleClicked, this, [this] { openLink(); });
    historyList = makeList(m_history.logRecords(), kLogWidths);
    historyList->setObjectName(QStringLiteral("historyList"));
    // In an extra instance, the history list is disabled, since that instance neither loads nor
    // saves the file.
    historyList->setEnabled(!m_history.extraInstance());
    tabs->addTab(sessionList, QStringLiteral("Current Session"));
    tabs->addTab(historyList, QStringLiteral("History Log"));
    // Index 0 must stay sessionList, because activeView relies on this tab order.
    tabs->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
    createSaveDialog();
}

QTableView *UploadsWindow::makeList(RecordList &records, const int (&widths)[5]) {
    auto *view = new QTableView;
    // The RecordList itself is the model, so a removeRecord, clear or setComment on it updates the
    // view at once.
    view->setModel(&records);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 5; ++c)
        view->setColumnWidth(c, widths[c]);
    view->setToolTip(QStringLiteral("Right-click for menu"));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both tables share listMenu. Since only the tab shown can be right-clicked, its commands
    // resolve to the clicked view.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &pos) { listMenu->popup(view->viewport()->mapToGlobal(pos)); });
    return view;
}

void UploadsWindow::createMenu() {
    listMenu = new QMenu(this);
    listMenu->setObjectName(QStringLiteral("listMenu"));
    addItem(QStringLiteral("openLinkAction"), QStringLiteral("Open URL in browser"),
            &UploadsWindow::openLink);
    addItem(QStringLiteral("copyLinkAction"), QStringLiteral("Copy URL to clipboard"),
            &UploadsWindow::copyLink);
    addItem(QStringLiteral("openDeleteLinkAction"), QStringLiteral("Open Delete URL"),
            &UploadsWindow::openDeleteLink);
    addItem(QStringLiteral("editCommentAction"), QStringLiteral("Edit Comment"), &UploadsWindow::editComment);
    addItem(QStringLiteral("deleteSelectedAction"), QStringLiteral("Delete selected"),
            &UploadsWindow::deleteSelected);
    addItem(QStringLiteral("deleteAllAction"), QStringLiteral("Delete All"), &UploadsWindow::deleteAll);
    listMenu->addSeparator()->setObjectName(QStringLiteral("separator"));
    addItem(QStringLiteral("copyAllLinksAction"), QStringLiteral("Copy all URLs to clipboard"),
            &UploadsWindow::copyAllLinks);
    addItem(QStringLiteral("openAllLinksAction"), QStringLiteral("Open all URLs in browser"),
            &UploadsWindow::openAllLinks);
    addItem(QStringLiteral("buildHtmlPageAction"), QStringLiteral("Build html with URL links"),
            &UploadsWindow::buildHtmlPage);
}

QAction *UploadsWindow::addItem(const QString &name, const QString &caption,
                                void (UploadsWindow::*handler)()) {
    QAction *item = listMenu->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

void UploadsWindow::createSaveDialog() {
    saveDialog = new QFileDialog(this);
    saveDialog->setObjectName(QStringLiteral("saveDialog"));
    saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog->setFileMode(QFileDialog::AnyFile);
    saveDialog->setDefaultSuffix(QStringLiteral("html"));
    saveDialog->setNameFilter(QStringLiteral("html files (*.html)"));
    // False keeps the overwrite confirmation on. A typed name without a suffix gets .html added.
    saveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
}

QTableView *UploadsWindow::activeView() const {
    return tabs->currentIndex() == 0 ? sessionList : historyList;
}

RecordList &UploadsWindow::activeList() const {
    // The list follows the view: sessionList gives the session records, and the other view gives
    // the log records.
    return activeView() == sessionList ? m_history.sessionRecords() : m_history.logRecords();
}

int UploadsWindow::selectedRow() const {
    const QModelIndexList rows = activeView()->selectionModel()->selectedRows();
    // With single selection, there is at most one row. -1 means none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void UploadsWindow::openLink() {
    if (const int row = selectedRow(); row >= 0)
        openWebLink(activeList().record(row).url);
}

void UploadsWindow::copyLink() {
    if (const int row = selectedRow(); row >= 0)
        QGuiApplication::clipboard()->setText(activeList().record(row).url);
}

void UploadsWindow::openDeleteLink() {
    if (const int row = selectedRow(); row >= 0)
        openWebLink(activeList().record(row).deleteUrl);
}

void UploadsWindow::editComment() {
    const int row = selectedRow();
    if (row < 0)
        return;
    RecordList &list = activeList();
    QString comment = list.record(row).comment;
    // comment enters holding the current text. It is stored only when input returns true.
    if (m_prompter.input(QStringLiteral("Edit Comment"), QString(), comment))
        list.setComment(row, comment);
    // saveLog runs even when the prompt returned false.
    m_history.saveLog();
}

void UploadsWindow::deleteSelected() {
    const int row = selectedRow();
    if (row < 0)
        return;
    // Removing a row is not an append, so the save replaces the file whole, after merging changes
    // another process made.
    activeList().removeRecord(row);
    m_history.saveLog();
}

void UploadsWindow::deleteAll() {
    // The tab's whole list is emptied, without confirmation.
    activeList().clear();
    m_history.saveLog();
}

void UploadsWindow::copyAllLinks() {
    QString text;
    // Every URL ends with CRLF, so two records give "u1\r\nu2\r\n".
    for (const LogRecord &record : activeList().records())
        text += record.url + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

void UploadsWindow::openAllLinks() {
    for (const LogRecord &record : activeList().records())
        openWebLink(record.url);
}

void UploadsWindow::buildHtmlPage() {
    QString page;
    // The page is built before the dialog is shown. An empty list produces an empty file.
    for (const LogRecord &record : activeList().records())
        page += exportLine(record) + QStringLiteral("\r\n");
    if (saveDialog->exec() != QDialog::Accepted || saveDialog->selectedFiles().isEmpty())
        return;
    const QString path = saveDialog->selectedFiles().first();
    const QByteArray bytes = page.toLocal8Bit();
    try {
        // A failed write is reported as a FileError, whose what() text is shown to the user. The
        // page is opened only after the write succeeds.
        writeFileAtomically(path, bytes, FileAccess::Shared);
    } catch (const FileError &e) {
        m_prompter.message(QString::fromStdString(e.what()), Prompter::Icon::Error);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool UploadsWindow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sessionList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        deleteSelected();
        // Returning true consumes Delete, so the table does not also act on it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
