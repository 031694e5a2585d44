// Supplies the rows of one history list to its table view.
#pragma once

#include "history/LogRecord.h"

#include <QAbstractTableModel>
#include <QList>

// The rows of one history list, in list order (oldest first), with the five record columns.
class RecordList : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QList<LogRecord> &records() const { return m_rows; }
    const LogRecord &record(int row) const { return m_rows.at(row); }

    void append(const LogRecord &record);
    void removeRecord(int row);
    void clear();
    void setComment(int row, const QString &comment);
    void replaceAll(QList<LogRecord> records);

    // Counts the changes other than appending a row, so a reader can tell whether the rows it saw are still
    // the first rows of the list.
    quint64 rewrites() const { return m_rewrites; }

private:
    QList<LogRecord> m_rows;
    quint64 m_rewrites = 0;
};
