#include "capture/WindowPickerGrid.h"

WindowPickerGrid computePickerGrid(QSize screen, int listedWindows) {
    int side = 1;
    while (side * side < listedWindows + 1)
        ++side;
    return {side, QSize(screen.width() / side, screen.height() / side)};
}

QRect pickerCellRect(const WindowPickerGrid &grid, int index) {
    const int column = index % grid.side;
    const int row = index / grid.side;
    const int left = grid.cell.width() * column + 5;
    const int top = grid.cell.height() * row;
    return QRect(QPoint(left, top), QPoint(left + grid.cell.width() - 15, top + grid.cell.height()));
}
