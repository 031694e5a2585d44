#include "desktop/G15Screen.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <vector>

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

// A character's pixels as the font draws it alone, cut to its inked columns; null for one without ink.
QImage inkedColumns(const QFont &font, QChar c) {
    const QFontMetrics metrics(font);
    const int pad = metrics.height();
    QImage cell(metrics.horizontalAdvance(c) + 2 * pad, metrics.height(), QImage::Format_Grayscale8);
    cell.fill(Qt::white);
    QPainter painter(&cell);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(pad, metrics.ascent()), QString(c));
    painter.end();
    int left = cell.width(), right = -1;
    for (int y = 0; y < cell.height(); ++y) {
        const uchar *row = cell.constScanLine(y);
        for (int x = 0; x < cell.width(); ++x) {
            if (row[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? QImage() : cell.copy(left, 0, right - left + 1, cell.height());
}

// A line of text laid out character by character with one clear column between their inked columns: at
// this size the font's own advances, rounded to whole pixels, leave gaps of two or three columns inside
// words, and a one-bit display shows every such gap. A space is as wide as the font makes it.
class PixelText {
public:
    PixelText(const QFont &font, const QString &text) {
        const QFontMetrics metrics(font);
        m_height = metrics.height();
        int x = 0;
        for (const QChar c : text) {
            QImage glyph = c.isSpace() ? QImage() : inkedColumns(font, c);
            if (glyph.isNull()) {
                x += metrics.horizontalAdvance(c);
                continue;
            }
            const int width = glyph.width();
            m_glyphs.push_back({x, std::move(glyph)});
            x += width + 1;
        }
        m_width = std::max(0, x - 1);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Sets the inked pixels to the given grey value, with the text's top-left corner at (x, y).
    void draw(QImage &canvas, int x, int y, uchar value) const {
        for (const Placed &placed : m_glyphs) {
            const QImage &glyph = placed.glyph;
            for (int gy = 0; gy < glyph.height() && y + gy < canvas.height(); ++gy) {
                const uchar *from = glyph.constScanLine(gy);
                uchar *to = canvas.scanLine(y + gy);
                for (int gx = 0; gx < glyph.width() && x + placed.left + gx < canvas.width(); ++gx) {
                    if (from[gx] < 128)
                        to[x + placed.left + gx] = value;
                }
            }
        }
    }

private:
    struct Placed {
        int left;
        QImage glyph;
    };
    std::vector<Placed> m_glyphs;
    int m_width = 0;
    int m_height = 0;
};

} // namespace

QImage drawAppletScreen() {
    QImage canvas(kScreenWidth, kScreenHeight, QImage::Format_Grayscale8);
    canvas.fill(Qt::white);

    // The name in white in a black box, one black column on either side of the letters.
    const PixelText title(displayFont(kTitlePixels), QStringLiteral("Shotlyn v3"));
    {
        QPainter painter(&canvas);
        painter.fillRect(QRect(kTitleX, kTitleY, title.width() + 2, title.height()), Qt::black);
    }
    title.draw(canvas, kTitleX + 1, kTitleY, 255);

    const QFont labelFont = displayFont(kLabelPixels);
    const std::pair<int, const char *> labels[] = {
        {kCropX, "Crop"}, {kAeroX, "Aero"}, {kWindowX, "Window"}, {kBrowseX, "Browse"}};
    for (const auto &[x, text] : labels)
        PixelText(labelFont, QString::fromLatin1(text)).draw(canvas, x, kLabelY, 0);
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
