// Shows this run's uploads and the history on two tabs, with commands that act on their records.
#pragma once

#include <QWidget>

class Prompter;
class QAbstractItemDelegate;
class QAction;
class QFileDialog;
class QMenu;
class QTabWidget;
class QTableView;
class RecordList;
class UploadHistory;

// The uploads window: this run's records and the history on two tabs, with a right-click menu whose commands
// act on the list of the tab shown. Closing it only hides it.
class UploadsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 962;
    static constexpr int kClientHeight = 471;

    // sessionRowPainter draws the "Current Session" rows (the row painter of the pending list); the window
    // takes it over. In an extra instance the history list is shown disabled.
    UploadsWindow(UploadHistory &history, Prompter &prompter, QAbstractItemDelegate *sessionRowPainter,
                  QWidget *parent = nullptr);

    QTabWidget *tabs = nullptr;
    QTableView *sessionList = nullptr; // "Current Session"
    QTableView *historyList = nullptr; // "History Log"
    QMenu *listMenu = nullptr;
    QFileDialog *saveDialog = nullptr;

    void openLink();
    void copyLink();
    void openDeleteLink();
    void editComment();
    void deleteSelected();
    void deleteAll();
    void copyAllLinks();
    void openAllLinks();
    void buildHtmlPage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpWindow(QAbstractItemDelegate *sessionRowPainter);
    QTableView *makeList(RecordList &records, const int (&widths)[5]);
    void createMenu();
    QAction *addItem(const QString &name, const QString &caption, void (UploadsWindow::*handler)());
    void createSaveDialog();
    QTableView *activeView() const;
    RecordList &activeList() const;
    int selectedRow() const;

    UploadHistory &m_history;
    Prompter &m_prompter;
};
