// The picker's grid and which windows the picker offers.
#include "QtPrinters.h"
#include "capture/WindowList.h"
#include "capture/WindowPickerGrid.h"

#include <gtest/gtest.h>

namespace {

struct GridCase {
    QSize screen;
    int windows;
    int side;
    QSize cell;
};

TEST(WindowPickerGrid, OneCellMoreThanTheWindowsInASquare) {
    const GridCase cases[] = {
        {{1920, 1080}, 0, 1, {1920, 1080}}, {{1920, 1080}, 3, 2, {960, 540}},
        {{1920, 1080}, 8, 3, {640, 360}},   {{1920, 1080}, 9, 4, {480, 270}},
        {{1920, 1080}, 15, 4, {480, 270}},  {{1366, 768}, 8, 3, {455, 256}}, // integer division
    };
    for (const GridCase &c : cases) {
        const WindowPickerGrid grid = computePickerGrid(c.screen, c.windows);
        EXPECT_EQ(grid.side, c.side) << c.windows << " windows";
        EXPECT_EQ(grid.cell, c.cell) << c.windows << " windows";
    }
}

TEST(WindowPickerGrid, CellsLeaveFivePixelsLeftAndTenRight) {
    const WindowPickerGrid grid = computePickerGrid({1920, 1080}, 8);
    struct {
        int index, left, top, right, bottom;
    } cases[] = {
        {0, 5, 0, 630, 360},   {1, 645, 0, 1270, 360},     {2, 1285, 0, 1910, 360},
        {3, 5, 360, 630, 720}, {8, 1285, 720, 1910, 1080},
    };
    for (const auto &c : cases) {
        const QRect cell = pickerCellRect(grid, c.index);
        EXPECT_EQ(cell.left(), c.left) << c.index;
        EXPECT_EQ(cell.top(), c.top) << c.index;
        EXPECT_EQ(cell.right(), c.right) << c.index;
        EXPECT_EQ(cell.bottom(), c.bottom) << c.index;
    }
    // Edges belong to the cell; neighbouring rows share their edge line.
    EXPECT_TRUE(pickerCellRect(grid, 0).contains(QPoint(630, 360)));
    EXPECT_FALSE(pickerCellRect(grid, 0).contains(QPoint(631, 100)));
    EXPECT_FALSE(pickerCellRect(grid, 1).contains(QPoint(640, 100)));
}

WindowRecord record(quint32 handle, QStringList types = {}, QStringList states = {}, quint32 owner = 0) {
    WindowRecord record;
    record.handle = handle;
    record.title = QString("window %1").arg(handle);
    record.types = types;
    record.states = states;
    record.transientFor = owner;
    return record;
}

TEST(WindowList, OffersOnlyOrdinaryApplicationWindowsInTheirOrder) {
    const std::vector<WindowRecord> records = {
        record(1, {"_NET_WM_WINDOW_TYPE_NORMAL"}),
        record(2, {"_NET_WM_WINDOW_TYPE_UTILITY"}),
        record(3, {"_NET_WM_WINDOW_TYPE_DOCK"}),
        record(4, {}, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}),
        record(5, {"_NET_WM_WINDOW_TYPE_DIALOG"}, {}, 1), // owned by window 1
        record(6, {"_NET_WM_WINDOW_TYPE_DIALOG"}),
        record(7, {"_NET_WM_WINDOW_TYPE_DESKTOP"}),
        record(8, {}, {"_NET_WM_STATE_HIDDEN"}),
        record(9, {"_NET_WM_WINDOW_TYPE_SPLASH"}),
        record(10),
    };
    std::vector<quint32> listed;
    for (const PickableWindow &item : listWindows(records))
        listed.push_back(item.handle);
    EXPECT_EQ(listed, (std::vector<quint32>{1, 6, 8, 10}));
}

TEST(WindowList, CutsLongTextsAndMarksMinimisedWindows) {
    WindowRecord hidden = record(1, {}, {"_NET_WM_STATE_HIDDEN"});
    hidden.title = QString(300, 'x');
    hidden.windowClass = QString(261, 'c');
    WindowRecord iconic = record(2);
    iconic.iconic = true;
    const std::vector<PickableWindow> items = listWindows({hidden, iconic, record(3)});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].caption.size(), 260);
    EXPECT_EQ(items[0].windowClass.size(), 260);
    EXPECT_TRUE(items[0].minimised);
    EXPECT_TRUE(items[1].minimised);
    EXPECT_FALSE(items[2].minimised);
}

// Windows on another workspace cannot be seen either: the picker treats them as minimised.
TEST(WindowList, WindowsOnAnotherWorkspaceAreOutOfSight) {
    const struct {
        qint64 desktop;
        qint64 current;
        bool outOfSight;
    } cases[] = {
        {0, 0, false}, {1, 0, true}, {kAllDesktops, 1, false}, {-1, 0, false}, {1, -1, false},
    };
    for (const auto &c : cases) {
        WindowRecord window = record(1);
        window.desktop = c.desktop;
        EXPECT_EQ(isOutOfSight(window, c.current), c.outOfSight) << c.desktop << " on " << c.current;
        EXPECT_EQ(listWindows({window}, c.current).at(0).minimised, c.outOfSight);
    }
}

} // namespace
