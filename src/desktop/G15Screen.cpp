#include "G15Screen.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace g15 {

namespace {

// A small sans-serif font at about 7 and 6 points, as pixels; without anti-aliasing its strokes stay crisp
// on the one-bit display.
QFont displayFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

constexpr int kTitlePixels = 9;
constexpr int kLabelPixels = 8;

void drawText(QPainter &painter, int x, int y, const QString &text) {
    const QFontMetrics metrics(painter.font());
    painter.drawText(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace

QImage drawAppletScreen() {
    QImage canvas(kScreenWidth, kScreenHeight, QImage::Format_Grayscale8);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);

    const QString title = QStringLiteral("Shotlyn v3");
    painter.setFont(displayFont(kTitlePixels));
    const QFontMetrics titleMetrics(painter.font());
    painter.fillRect(QRect(kTitleX, kTitleY, titleMetrics.horizontalAdvance(title), titleMetrics.height()),
                     Qt::black);
    painter.setPen(Qt::white);
    drawText(painter, kTitleX, kTitleY, title);

    painter.setFont(displayFont(kLabelPixels));
    painter.setPen(Qt::black);
    drawText(painter, kCropX, kLabelY, QStringLiteral("Crop"));
    drawText(painter, kAeroX, kLabelY, QStringLiteral("Aero"));
    drawText(painter, kWindowX, kLabelY, QStringLiteral("Window"));
    drawText(painter, kBrowseX, kLabelY, QStringLiteral("Browse"));
    return canvas;
}

QByteArray frameFromCanvas(const QImage &canvas) {
    const QImage grey = canvas.convertToFormat(QImage::Format_Grayscale8);
    QByteArray frame(kFrameSize, '\0');
    for (int y = 0; y < kScreenHeight && y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < kScreenWidth && x < grey.width(); ++x)
            frame[y * kScreenWidth + x] = char(~row[x]);
    }
    return frame;
}

QByteArray blankFrame() {
    return QByteArray(kFrameSize, '\0');
}

} // namespace g15
