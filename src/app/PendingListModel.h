// Supplies the rows of the main window's list of pictures waiting to be uploaded.
#pragma once

#include <QAbstractTableModel>
#include <QList>

// The rows of the pending list: one per queued picture that has not been started, "Filename" and "Size".
class PendingListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void addFileToList(const QString &name, qint64 size);
    // Puts a row back at the top: the entry it stands for was started and is queued again.
    void insertFirst(const QString &name, qint64 size);
    void removeFirst();
    void clear();
    QString name(int row) const { return m_rows.at(row).name; }

private:
    struct Row {
        QString name;
        QString size;
    };
    QList<Row> m_rows;
};
