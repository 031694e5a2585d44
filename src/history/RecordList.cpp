/*
 * Exposes a flat list of LogRecord values as a five-column table. Each record is a row, cell()
 * supplies each column's display text, and logColumns() supplies the header captions. Appending a
 * row only signals an insertion. Removing a row, editing a comment, clearing and replaceAll() each
 * also increment m_rewrites. A reader that compares rowCount() and rewrites() with earlier values
 * can therefore tell whether rows were only added at the end.
 */
#include "history/RecordList.h"

int RecordList::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RecordList::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kLogColumnCount;
}

QVariant RecordList::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    return m_rows.at(index.row()).cell(index.column());
}

QVariant RecordList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kLogColumnCount)
        return {};
    return logColumns()[section];
}

void RecordList::append(const LogRecord &record) {
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(record);
    endInsertRows();
}

void RecordList::removeRecord(int row) {
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    ++m_rewrites;
    endRemoveRows();
}

void RecordList::clear() {
    // Goes through replaceAll(), so clearing resets the model and counts as a rewrite.
    replaceAll({});
}

void RecordList::setComment(int row, const QString &comment) {
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].comment = comment;
    ++m_rewrites;
    // Column 3 is the comment cell in cell()'s order.
    const QModelIndex cell = index(row, 3);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void RecordList::replaceAll(QList<LogRecord> records) {
    beginResetModel();
    m_rows = std::move(records);
    ++m_rewrites;
    endResetModel();
}
