// Copies rectangles of the virtual desktop as the screens show them, in physical pixels.
#pragma once

#include "capture/ScreenLayout.h"
#include "imaging/Bitmap.h"
#include "imaging/BitmapImage.h"

#include <QImage>
#include <QRect>

// The monitors as the window system reports them (QGuiApplication::screens()).
class QtScreenLayout : public ScreenLayout {
public:
    QList<Monitor> monitors() const override;
};

// Physical pixels per logical pixel for a rectangle of the virtual desktop: the largest ratio among the
// screens it touches, so no screen's pixels are lost (1 when it touches none).
qreal grabScale(const QRect &virtualRect);

// A logical rectangle in physical pixels at that scale. Edges are rounded separately, so rectangles that
// tile a logical area tile its physical copy too.
QRect toPhysical(const QRect &logical, qreal scale);

// A copy of a rectangle of the virtual desktop (logical coordinates) as the screens show it, in physical
// pixels: toPhysical(virtualRect, grabScale(virtualRect)).size(). Areas outside every screen are black.
Bitmap grabScreenArea(const QRect &virtualRect);

// The part of a picture inside rect (clipped to the picture).
Bitmap cropBitmap(const Bitmap &bitmap, const QRect &rect);
