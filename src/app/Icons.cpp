#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace icons {
namespace {

constexpr int kSize = 64;
const QColor kInk(0x20, 0x3a, 0x44);
const QColor kAccent(0x1a, 0xa3, 0x9a);

void drawFolder(QPainter &p, bool open) {
    QPainterPath back;
    back.moveTo(6, 16);
    back.lineTo(24, 16);
    back.lineTo(29, 22);
    back.lineTo(58, 22);
    back.lineTo(58, 54);
    back.lineTo(6, 54);
    back.closeSubpath();
    p.setBrush(kAccent.lighter(140));
    p.drawPath(back);
    QPainterPath front;
    if (open) {
        front.moveTo(6, 54);
        front.lineTo(14, 30);
        front.lineTo(62, 30);
        front.lineTo(56, 54);
    } else {
        front.addRect(6, 28, 52, 26);
    }
    front.closeSubpath();
    p.setBrush(kAccent);
    p.drawPath(front);
}

void drawArrowUp(QPainter &p, QPointF tip) {
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(10, 11));
    arrow.lineTo(tip + QPointF(4, 11));
    arrow.lineTo(tip + QPointF(4, 24));
    arrow.lineTo(tip + QPointF(-4, 24));
    arrow.lineTo(tip + QPointF(-4, 11));
    arrow.lineTo(tip + QPointF(-10, 11));
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

void drawGear(QPainter &p) {
    QPainterPath gear;
    const QPointF c(32, 32);
    for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8;
        const double r = (i % 2 == 0) ? 26 : 19;
        const QPointF pt = c + QPointF(r * std::cos(a), r * std::sin(a));
        i == 0 ? gear.moveTo(pt) : gear.lineTo(pt);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 8, 8);
    p.setBrush(kInk);
    p.drawPath(gear);
}

void draw(QPainter &p, Glyph glyph) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case Glyph::SelectFiles:
        drawFolder(p, false);
        drawArrowUp(p, QPointF(32, 26));
        break;
    case Glyph::CaptureArea:
        p.setBrush(kAccent.lighter(160));
        p.setPen(QPen(kInk, 3, Qt::DashLine));
        p.drawRect(10, 14, 40, 30);
        p.setPen(QPen(kAccent.darker(130), 3));
        p.drawLine(50, 36, 50, 60);
        p.drawLine(38, 48, 62, 48);
        break;
    case Glyph::PickWindow:
        p.setBrush(kAccent.lighter(150));
        for (int i = 0; i < 4; ++i) {
            const QRectF cell(6 + (i % 2) * 28, 8 + (i / 2) * 26, 24, 20);
            p.drawRect(cell);
            p.fillRect(QRectF(cell.left() + 1, cell.top() + 1, cell.width() - 2, 5), kAccent.darker(120));
        }
        break;
    case Glyph::Paste:
        p.setBrush(QColor(0xe8, 0xd9, 0xb5));
        p.drawRoundedRect(12, 10, 40, 48, 4, 4);
        p.setBrush(kAccent);
        p.drawRoundedRect(22, 5, 20, 10, 3, 3);
        p.setPen(QPen(kInk, 2));
        for (int y = 26; y <= 46; y += 8)
            p.drawLine(20, y, 44, y);
        break;
    case Glyph::Settings:
        drawGear(p);
        break;
    case Glyph::OpenFolder:
        drawFolder(p, true);
        break;
    case Glyph::App:
        p.setBrush(kAccent);
        p.drawRoundedRect(6, 16, 52, 38, 8, 8);
        p.drawRect(22, 10, 18, 8);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(32, 35), 12, 12);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(32, 35), 6, 6);
        break;
    case Glyph::Album:
        drawFolder(p, false);
        break;
    case Glyph::DeleteAlbum:
        p.setBrush(kAccent.lighter(150));
        p.drawRect(QRectF(16, 18, 32, 40));
        p.drawLine(QPointF(10, 16), QPointF(54, 16));
        p.drawLine(QPointF(26, 10), QPointF(38, 10));
        for (int x = 24; x <= 40; x += 8)
            p.drawLine(QPointF(x, 26), QPointF(x, 50));
        break;
    case Glyph::NewAlbum:
        drawFolder(p, false);
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(32, 33), QPointF(32, 49));
        p.drawLine(QPointF(24, 41), QPointF(40, 41));
        break;
    case Glyph::Refresh: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kAccent.darker(120), 6, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(QRectF(12, 12, 40, 40), 100 * 16, 290 * 16);
        QPainterPath head; // the arrow's head at the arc's open end, pointing along it
        head.moveTo(30, 2);
        head.lineTo(42, 12);
        head.lineTo(30, 22);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent.darker(120));
        p.drawPath(head);
        break;
    }
    case Glyph::Donate: {
        QPainterPath heart;
        heart.moveTo(32, 56);
        heart.cubicTo(4, 36, 6, 10, 24, 12);
        heart.cubicTo(30, 13, 32, 18, 32, 20);
        heart.cubicTo(32, 18, 34, 13, 40, 12);
        heart.cubicTo(58, 10, 60, 36, 32, 56);
        p.setBrush(QColor(0xd6, 0x3b, 0x4e));
        p.drawPath(heart);
        break;
    }
    }
}

} // namespace

QIcon make(Glyph glyph) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, glyph);
    painter.end();
    return QIcon(pixmap);
}

} // namespace icons
