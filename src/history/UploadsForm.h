#pragma once

#include <QWidget>

class Prompter;
class QAbstractItemDelegate;
class QAction;
class QFileDialog;
class QMenu;
class QTabWidget;
class QTableView;
class TRecordList;
class TUploadHistory;

// The uploads window: this run's records and the history on two tabs, with a right-click menu whose commands
// act on the list of the tab shown. Closing it only hides it.
class TUploadsForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 962;
    static constexpr int kClientHeight = 471;

    // sessionRowPainter draws the "Current Session" rows (the row painter of the pending list); the window
    // takes it over. In an extra instance the history list is shown disabled.
    TUploadsForm(TUploadHistory &history, Prompter &prompter, QAbstractItemDelegate *sessionRowPainter,
                 QWidget *parent = nullptr);

    QTabWidget *PageControl1 = nullptr;
    QTableView *ListView2 = nullptr; // "Current Session"
    QTableView *ListView1 = nullptr; // "History Log"
    QMenu *PopupMenu2 = nullptr;
    QFileDialog *UrlSaveDialog = nullptr;

    void OpenURLinbrowser1Click();
    void CopyURLtoclipboard1Click();
    void OpenDeleteURL1Click();
    void EditComment1Click();
    void Deleteselected1Click();
    void DeleteAll1Click();
    void CopyallURLstoclipboard1Click();
    void OpenallURLsinbrowser1Click();
    void BuildhtmlwithURLlinks1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(QAbstractItemDelegate *sessionRowPainter);
    QTableView *MakeList(TRecordList &records, const int (&widths)[5]);
    void CreateMenu();
    QAction *AddItem(const QString &name, const QString &caption, void (TUploadsForm::*handler)());
    void CreateSaveDialog();
    QTableView *ActiveView() const;
    TRecordList &ActiveList() const;
    int SelectedRow() const;

    TUploadHistory &fHistory;
    Prompter &fPrompter;
};
