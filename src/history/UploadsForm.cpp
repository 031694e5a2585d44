/*
 * Builds the uploads window. It is a two-tab QTabWidget whose tables use the session and log
 * record lists of the history object directly as their models, with one right-click menu shared by
 * both tables and a save dialog for the HTML export. Each menu command first finds the tab shown
 * through ActiveView and ActiveList. The commands that change a list then call SaveLoggingLog on
 * the history. Links reach the desktop only through OpenLink, and the export goes through
 * ExportLine and a QSaveFile.
 */
#include "UploadsForm.h"

#include "Prompter.h"
#include "RecordList.h"
#include "UploadHistory.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Pixel widths for columns 0 to 4 in the order MakeList applies them. The session set sums to 855
// and the log set to 935, so both fit inside the 962-pixel client width.
constexpr int kSessionWidths[5] = {125, 220, 160, 200, 150};
constexpr int kLogWidths[5] = {125, 270, 190, 200, 150};
constexpr int kUrlColumn = 2;

// Links in the lists come from the image host and from SendLog.log; only web links are handed to the
// browser, so a changed log cannot make the desktop open a local file or program.
void OpenLink(const QString &link) {
    // The link is parsed in StrictMode, and only the schemes http and https are passed on. Any
    // other scheme, a file path included, is ignored without a message.
    const QUrl url(link, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

// The export escapes the values, so a link or comment cannot add markup or script to the page.
QString ExportLine(const TLogRecord &record) {
    // The same escaped URL fills both the href and the visible text. A URL holding a"b becomes
    // a&quot;b, so a quote cannot close the attribute. A comment <b> shows as &lt;b&gt;.
    const QString url = record.URL.toHtmlEscaped();
    return QStringLiteral("<a href=\"") + url + QStringLiteral("\">") + url + QStringLiteral(" (") +
           record.Comment.toHtmlEscaped() + QStringLiteral(")</a><p>");
}

} // namespace

// Qt::Window keeps the form a top-level window even when a parent is given, so it closes and moves
// on its own.
TUploadsForm::TUploadsForm(TUploadHistory &history, Prompter &prompter,
                           QAbstractItemDelegate *sessionRowPainter, QWidget *parent)
    : QWidget(parent, Qt::Window), fHistory(history), fPrompter(prompter) {
    FormCreate(sessionRowPainter);
}

void TUploadsForm::FormCreate(QAbstractItemDelegate *sessionRowPainter) {
    setObjectName(QStringLiteral("UploadsForm"));
    setWindowTitle(QStringLiteral("UploadsForm"));
    resize(kClientWidth, kClientHeight);

    // The menu is built before the lists so that PopupMenu2 is already set when any list's
    // right-click handler runs.
    CreateMenu();
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    ListView2 = MakeList(fHistory.Session(), kSessionWidths);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    // setItemDelegate does not take ownership. Making the view the delegate's parent deletes the
    // painter together with ListView2.
    if (sessionRowPainter) {
        sessionRowPainter->setParent(ListView2);
        ListView2->setItemDelegate(sessionRowPainter);
    }
    // The filter gives ListView2 alone the Delete key. The history list has no key shortcut.
    ListView2->installEventFilter(this);
    // Double-click opens the selected URL, but only on the session list.
    connect(ListView2, &QAbstractItemView::doubleClicked, this, [this] { OpenURLinbrowser1Click(); });
    ListView1 = MakeList(fHistory.Log(), kLogWidths);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setEnabled(!fHistory.ExtraInstance());
    PageControl1->addTab(ListView2, QStringLiteral("Current Session"));
    PageControl1->addTab(ListView1, QStringLiteral("History Log"));
    // Tab 0 must stay ListView2, because ActiveView maps index 0 to it.
    PageControl1->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);
    CreateSaveDialog();
}

// The view shows the record list itself as its model, so changes made through TRecordList appear
// without a refresh.
QTableView *TUploadsForm::MakeList(TRecordList &records, const int (&widths)[5]) {
    auto *view = new QTableView;
    view->setModel(&records);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place. A comment changes only through Edit Comment.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 5; ++c)
        view->setColumnWidth(c, widths[c]);
    view->setToolTip(QStringLiteral("Right-click for menu"));
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both views share PopupMenu2. A right-click is only possible on the tab shown, so the
    // commands then act on that view's list.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint &pos) { PopupMenu2->popup(view->viewport()->mapToGlobal(pos)); });
    return view;
}

void TUploadsForm::CreateMenu() {
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    AddItem(QStringLiteral("OpenURLinbrowser1"), QStringLiteral("Open URL in browser"),
            &TUploadsForm::OpenURLinbrowser1Click);
    AddItem(QStringLiteral("CopyURLtoclipboard1"), QStringLiteral("Copy URL to clipboard"),
            &TUploadsForm::CopyURLtoclipboard1Click);
    AddItem(QStringLiteral("OpenDeleteURL1"), QStringLiteral("Open Delete URL"),
            &TUploadsForm::OpenDeleteURL1Click);
    AddItem(QStringLiteral("EditComment1"), QStringLiteral("Edit Comment"), &TUploadsForm::EditComment1Click);
    AddItem(QStringLiteral("Deleteselected1"), QStringLiteral("Delete selected"),
            &TUploadsForm::Deleteselected1Click);
    AddItem(QStringLiteral("DeleteAll1"), QStringLiteral("Delete All"), &TUploadsForm::DeleteAll1Click);
    PopupMenu2->addSeparator()->setObjectName(QStringLiteral("N3"));
    AddItem(QStringLiteral("CopyallURLstoclipboard1"), QStringLiteral("Copy all URLs to clipboard"),
            &TUploadsForm::CopyallURLstoclipboard1Click);
    AddItem(QStringLiteral("OpenallURLsinbrowser1"), QStringLiteral("Open all URLs in browser"),
            &TUploadsForm::OpenallURLsinbrowser1Click);
    AddItem(QStringLiteral("BuildhtmlwithURLlinks1"), QStringLiteral("Build html with URL links"),
            &TUploadsForm::BuildhtmlwithURLlinks1Click);
}

// Each menu item gets an object name and is connected to a member function that takes no
// arguments. The checked flag of triggered is dropped.
QAction *TUploadsForm::AddItem(const QString &name, const QString &caption, void (TUploadsForm::*handler)()) {
    QAction *item = PopupMenu2->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, handler);
    return item;
}

void TUploadsForm::CreateSaveDialog() {
    UrlSaveDialog = new QFileDialog(this);
    UrlSaveDialog->setObjectName(QStringLiteral("UrlSaveDialog"));
    UrlSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    UrlSaveDialog->setFileMode(QFileDialog::AnyFile);
    UrlSaveDialog->setDefaultSuffix(QStringLiteral("html"));
    UrlSaveDialog->setNameFilter(QStringLiteral("html files (*.html)"));
    // With the flag false, the dialog asks before overwriting an existing file. A name typed
    // without a suffix gets .html.
    UrlSaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
}

QTableView *TUploadsForm::ActiveView() const {
    return PageControl1->currentIndex() == 0 ? ListView2 : ListView1;
}

TRecordList &TUploadsForm::ActiveList() const {
    return ActiveView() == ListView2 ? fHistory.Session() : fHistory.Log();
}

// Single selection means there is at most one selected row. The result is -1 when nothing is
// selected, and every caller checks for that before reading a record.
int TUploadsForm::SelectedRow() const {
    const QModelIndexList rows = ActiveView()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TUploadsForm::OpenURLinbrowser1Click() {
    if (const int row = SelectedRow(); row >= 0)
        OpenLink(ActiveList().Record(row).URL);
}

void TUploadsForm::CopyURLtoclipboard1Click() {
    if (const int row = SelectedRow(); row >= 0)
        QGuiApplication::clipboard()->setText(ActiveList().Record(row).URL);
}

void TUploadsForm::OpenDeleteURL1Click() {
    if (const int row = SelectedRow(); row >= 0)
        OpenLink(ActiveList().Record(row).DeleteURL);
}

void TUploadsForm::EditComment1Click() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    TRecordList &list = ActiveList();
    QString comment = list.Record(row).Comment;
    // The comment starts as the record's current text. It is stored only when Input returns true.
    if (fPrompter.Input(QStringLiteral("Edit Comment"), QString(), comment))
        list.SetComment(row, comment);
    // The save runs whether or not the prompt was accepted.
    fHistory.SaveLoggingLog();
}

void TUploadsForm::Deleteselected1Click() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    ActiveList().RemoveRecord(row);
    fHistory.SaveLoggingLog();
}

// This empties the whole list of the tab shown, with no confirmation, and then saves.
void TUploadsForm::DeleteAll1Click() {
    ActiveList().Clear();
    fHistory.SaveLoggingLog();
}

void TUploadsForm::CopyallURLstoclipboard1Click() {
    QString text;
    // Each URL is followed by CRLF. For example, two records give "u1\r\nu2\r\n", and an empty
    // list puts an empty string on the clipboard.
    for (const TLogRecord &record : ActiveList().Records())
        text += record.URL + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

void TUploadsForm::OpenallURLsinbrowser1Click() {
    for (const TLogRecord &record : ActiveList().Records())
        OpenLink(record.URL);
}

void TUploadsForm::BuildhtmlwithURLlinks1Click() {
    QString page;
    // The page is built before the dialog opens. An empty list therefore writes an empty file.
    for (const TLogRecord &record : ActiveList().Records())
        page += ExportLine(record) + QStringLiteral("\r\n");
    if (UrlSaveDialog->exec() != QDialog::Accepted || UrlSaveDialog->selectedFiles().isEmpty())
        return;
    const QString path = UrlSaveDialog->selectedFiles().first();
    const QByteArray bytes = page.toLocal8Bit();
    QSaveFile file(path);
    // The checks stop at the first failure, so commit runs only after a full write. An uncommitted
    // QSaveFile discards its temporary file and leaves any existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fPrompter.Message(path + QStringLiteral(": ") + file.errorString(), Prompter::Icon::Error);
        return;
    }
    // After a successful save, the written page is opened with the desktop's handler for local
    // files.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TUploadsForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ListView2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        Deleteselected1Click();
        // Returning true consumes the key, so the view does not handle Delete itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
