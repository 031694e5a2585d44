#include "capture/ScreenGrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstring>

QList<Monitor> QtScreenLayout::monitors() const {
    QList<Monitor> monitors;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens())
        monitors.append({screen->geometry(), screen == primary});
    return monitors;
}

qreal grabScale(const QRect &virtualRect) {
    qreal scale = 1;
    bool touched = false;
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (!screen->geometry().intersects(virtualRect))
            continue;
        scale = touched ? std::max(scale, screen->devicePixelRatio()) : screen->devicePixelRatio();
        touched = true;
    }
    return scale;
}

QRect toPhysical(const QRect &logical, qreal scale) {
    const int left = qRound(logical.x() * scale);
    const int top = qRound(logical.y() * scale);
    const int right = qRound((logical.x() + logical.width()) * scale);
    const int bottom = qRound((logical.y() + logical.height()) * scale);
    return QRect(left, top, right - left, bottom - top);
}

Bitmap grabScreenArea(const QRect &virtualRect) {
    if (virtualRect.isEmpty())
        return {};
    const qreal scale = grabScale(virtualRect);
    QImage picture(toPhysical(virtualRect, scale).size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect part = virtualRect & screen->geometry();
        if (part.isEmpty())
            continue;
        // The root window's pixels: the position is relative to the screen, in logical pixels; Qt scales
        // it and returns the screen's own (physical) pixels.
        const QRect local = part.translated(-screen->geometry().topLeft());
        QPixmap shot = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
        shot.setDevicePixelRatio(1);
        // A screen with a smaller ratio than the largest one is stretched; the others copy 1:1.
        painter.drawPixmap(toPhysical(part.translated(-virtualRect.topLeft()), scale), shot);
    }
    painter.end();
    return bitmapFromImage(picture);
}

Bitmap cropBitmap(const Bitmap &bitmap, const QRect &rect) {
    const QRect part = rect & QRect(0, 0, bitmap.width(), bitmap.height());
    Bitmap crop(part.width(), part.height());
    for (int y = 0; y < crop.height(); ++y)
        std::memcpy(crop.row(y), bitmap.row(part.y() + y) + qsizetype(part.x()) * 3, size_t(crop.stride()));
    return crop;
}
