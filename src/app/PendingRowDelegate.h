// Paints the rows of the upload lists in the active visual style's colours.
#pragma once

#include <QStyledItemDelegate>

// Draws the rows of the upload lists in the active style's colours: the list's background, the style's text
// colour, the highlight behind selected rows; each cell on one line, left-aligned, vertically centred, cut
// with an ellipsis, with a 4-pixel left margin.
class PendingRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kLeftMargin = 4;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
