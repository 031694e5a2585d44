#pragma once

#include "LogRecord.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of one history list, in list order (oldest first), with the five record columns.
class TRecordList : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QList<TLogRecord> &Records() const { return fRows; }
    const TLogRecord &Record(int row) const { return fRows.at(row); }

    void Append(const TLogRecord &record);
    void RemoveRecord(int row);
    void Clear();
    void SetComment(int row, const QString &comment);
    void ReplaceAll(QList<TLogRecord> records);

    // Counts the changes other than appending a row, so a reader can tell whether the rows it saw are still
    // the first rows of the list.
    quint64 Rewrites() const { return fRewrites; }

private:
    QList<TLogRecord> fRows;
    quint64 fRewrites = 0;
};
