#include "RecordList.h"

int TRecordList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(fRows.size());
}

int TRecordList::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kLogColumnCount;
}

QVariant TRecordList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= fRows.size() || role != Qt::DisplayRole)
        return {};
    return fRows.at(index.row()).Cell(index.column());
}

QVariant TRecordList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kLogColumnCount)
        return {};
    return LogColumns()[section];
}

void TRecordList::Append(const TLogRecord &record) {
    const int row = int(fRows.size());
    beginInsertRows({}, row, row);
    fRows.append(record);
    endInsertRows();
}

void TRecordList::RemoveRecord(int row) {
    if (row < 0 || row >= fRows.size())
        return;
    beginRemoveRows({}, row, row);
    fRows.removeAt(row);
    ++fRewrites;
    endRemoveRows();
}

void TRecordList::Clear() {
    ReplaceAll({});
}

void TRecordList::SetComment(int row, const QString &comment) {
    if (row < 0 || row >= fRows.size())
        return;
    fRows[row].Comment = comment;
    ++fRewrites;
    const QModelIndex cell = index(row, 3);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void TRecordList::ReplaceAll(QList<TLogRecord> records) {
    beginResetModel();
    fRows = std::move(records);
    ++fRewrites;
    endResetModel();
}
