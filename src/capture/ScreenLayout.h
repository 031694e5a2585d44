// Describes the monitors the capture overlay covers, so tests can lay out desktops no single screen shows.
#pragma once

#include "imaging/Bitmap.h"

#include <QList>
#include <QRect>

// One monitor of the virtual desktop, in the desktop's logical coordinates.
struct Monitor {
    QRect geometry;
    bool primary = false;
};

// The monitors the capture overlay may cover. The real one asks the window system; tests describe layouts
// that a single virtual screen cannot show.
class ScreenLayout {
public:
    virtual ~ScreenLayout() = default;
    virtual QList<Monitor> monitors() const = 0;
};

// The area the capture overlay covers: the primary monitor, or the union of all monitors (whose left and
// top may be negative). A layout without a monitor marked primary treats its first one as primary.
QRect overlayRect(const ScreenLayout &layout, bool usePrimary);

// Every byte v of every pixel becomes v - v * amount / 255 (integer division), so 150 turns white into 105.
// The amount is clamped to 0-255.
void darkenBitmap(Bitmap &bitmap, int amount);
