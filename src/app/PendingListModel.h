#pragma once

#include <QAbstractTableModel>
#include <QList>

// The rows of the pending list: one per queued picture that has not been started, "Filename" and "Size".
class TPendingListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void AddFileToList(const QString &name, qint64 size);
    void RemoveFirst();
    void Clear();
    QString Name(int row) const { return fRows.at(row).name; }

private:
    struct Row {
        QString name;
        QString size;
    };
    QList<Row> fRows;
};
