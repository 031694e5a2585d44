// Lays out the window picker's square grid for a screen size and a number of windows.
#pragma once

#include <QRect>
#include <QSize>

// The picker's square grid: one cell more than the listed windows, for the desktop.
struct WindowPickerGrid {
    int side = 1;
    QSize cell;
};

WindowPickerGrid computePickerGrid(QSize screen, int listedWindows);

// The rectangle of the cell at that position (row by row), edges included: 5 pixels are left free on the left
// of each cell and 10 on the right, none between rows.
QRect pickerCellRect(const WindowPickerGrid &grid, int index);
