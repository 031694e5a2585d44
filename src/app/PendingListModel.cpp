#include "app/PendingListModel.h"

#include "service/TextHelpers.h"

int PendingListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PendingListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant PendingListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Row &row = m_rows.at(index.row());
    return index.column() == 0 ? row.name : row.size;
}

QVariant PendingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Filename") : QStringLiteral("Size");
}

void PendingListModel::addFileToList(const QString &name, qint64 size) {
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append({name, sizeToText(size)});
    endInsertRows();
}

void PendingListModel::insertFirst(const QString &name, qint64 size) {
    beginInsertRows({}, 0, 0);
    m_rows.prepend({name, sizeToText(size)});
    endInsertRows();
}

void PendingListModel::removeFirst() {
    if (m_rows.isEmpty())
        return;
    beginRemoveRows({}, 0, 0);
    m_rows.removeFirst();
    endRemoveRows();
}

void PendingListModel::clear() {
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
