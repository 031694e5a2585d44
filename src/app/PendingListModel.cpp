#include "PendingListModel.h"

#include "TextHelpers.h"

int TPendingListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(fRows.size());
}

int TPendingListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TPendingListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= fRows.size() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Row &row = fRows.at(index.row());
    return index.column() == 0 ? row.name : row.size;
}

QVariant TPendingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Filename") : QStringLiteral("Size");
}

void TPendingListModel::AddFileToList(const QString &name, qint64 size) {
    beginInsertRows({}, int(fRows.size()), int(fRows.size()));
    fRows.append({name, SizeToText(size)});
    endInsertRows();
}

void TPendingListModel::RemoveFirst() {
    if (fRows.isEmpty())
        return;
    beginRemoveRows({}, 0, 0);
    fRows.removeFirst();
    endRemoveRows();
}

void TPendingListModel::Clear() {
    if (fRows.isEmpty())
        return;
    beginResetModel();
    fRows.clear();
    endResetModel();
}
