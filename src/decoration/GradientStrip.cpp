/*
 * Renders colour gradients into RGB32 images and shows them in a widget that caches the rendering.
 * drawGradient either lays equal bands across or down the image, or nests shrinking shapes toward
 * the centre, and ColorSteps gives each step's colour. GradientStrip keeps the image in m_buffer
 * together with the size it was drawn for. Setters clear that size so the next paintEvent redraws,
 * and bufferRedrawn lets listeners paint extra content into the fresh buffer. Press and release
 * tracking turns a left click that ends inside the strip into clicked.
 */
#include "decoration/GradientStrip.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Round half to even, the rounding the band positions and colours are specified with.
int roundHalfEven(double value) {
    // Under the default rounding mode nearbyint rounds ties to even: 2.5 gives 2 and 7.5 gives 8.
    return static_cast<int>(std::nearbyint(value));
}

// The colour of band `index`: each channel goes from the start colour towards the end colour in equal steps.
class ColorSteps {
public:
    ColorSteps(const QColor &start, const QColor &end, int count)
        : m_start(start.toRgb()), m_redStep((end.toRgb().red() - m_start.red()) / double(count)),
          m_greenStep((end.toRgb().green() - m_start.green()) / double(count)),
          m_blueStep((end.toRgb().blue() - m_start.blue()) / double(count)) {}

    QColor at(int index) const {
        return QColor(channel(index, m_redStep, m_start.red()), channel(index, m_greenStep, m_start.green()),
                      channel(index, m_blueStep, m_start.blue()));
    }

private:
    static int channel(int index, double step, int start) {
        // Index count lands exactly on the end colour (0 + 100 * 2.55 = 255). The mask keeps the
        // result within 0..255.
        return roundHalfEven(index * step + start) & 0xFF;
    }

    QColor m_start;
    double m_redStep;
    double m_greenStep;
    double m_blueStep;
};

int bandCount(int steps, int length) {
    // At least one band, so count is never a divisor of zero, and no more bands than pixels: 100
    // steps over 40 pixels give 40 one-pixel bands.
    return std::max(1, std::min(steps, length));
}

// Bands across the width (horizontal) or down the height; the pass after the last band lies outside the
// image.
void drawBands(QPainter &painter, const QColor &start, const QColor &end, int steps, QSize size,
               Qt::Orientation orientation) {
    const int length = orientation == Qt::Horizontal ? size.width() : size.height();
    const int count = bandCount(steps, length);
    const ColorSteps colors(start, end, count);
    // Band edges are rounded separately, so widths may differ by a pixel. A length of 250 with 100
    // bands puts edges at 0, 2, 5, 8 and 10, giving widths 2, 3, 3 and 2.
    const double band = length / double(count);
    for (int i = 0; i <= count; ++i) {
        const int from = roundHalfEven(i * band);
        const int to = roundHalfEven((i + 1) * band);
        // Skips bands that round to zero width.
        if (to <= from)
            continue;
        const QRect rect = orientation == Qt::Horizontal ? QRect(from, 0, to - from, size.height())
                                                         : QRect(0, from, size.width(), to - from);
        painter.fillRect(rect, colors.at(i));
    }
}

// Shapes shrinking towards the centre, one per step, over a background in the start colour.
void drawShapes(QPainter &painter, GradientStrip::Style style, const QColor &start, const QColor &end,
                int steps, QSize size) {
    const int width = size.width();
    const int height = size.height();
    // The background in the start colour is what shows outside the outermost shape.
    painter.fillRect(QRect(QPoint(0, 0), size), start.toRgb());
    // More steps than the longer side has pixels would only repeat shapes.
    const int count = bandCount(steps, std::max(width, height));
    const ColorSteps colors(start, end, count);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i <= count; ++i) {
        // Each step pulls every side in by half a step of that dimension. Width 200 over 100 steps
        // puts step 10 at an inset of 10, so the shape is 180 wide.
        const int insetX = roundHalfEven(double(i) * width / count / 2);
        const int insetY = roundHalfEven(double(i) * height / count / 2);
        const int shapeWidth = width - 2 * insetX;
        const int shapeHeight = height - 2 * insetY;
        // Steps whose insets reach the centre draw nothing.
        if (shapeWidth <= 0 || shapeHeight <= 0)
            continue;
        const QRectF shape(insetX, insetY, shapeWidth, shapeHeight);
        painter.setBrush(colors.at(i));
        switch (style) {
        case GradientStrip::Style::Ellipse:
            painter.drawEllipse(shape);
            break;
        case GradientStrip::Style::Mount:
            // The corner radii are a quarter of the shape's own width and height, so the rounding
            // shrinks with the shape.
            painter.drawRoundedRect(shape, shapeWidth / 4.0, shapeHeight / 4.0);
            break;
        // Only Pyramid arrives here among the shape styles, and it draws nested filled rectangles.
        default:
            painter.fillRect(shape.toRect(), colors.at(i));
            break;
        }
    }
}

} // namespace

QImage drawGradient(GradientStrip::Style style, const QColor &start, const QColor &end, int steps,
                    QSize size) {
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    switch (style) {
    case GradientStrip::Style::Filled:
        // Filled uses the start colour alone, so steps and the end colour play no part.
        painter.fillRect(image.rect(), start.toRgb());
        break;
    case GradientStrip::Style::Horizontal:
        drawBands(painter, start, end, steps, size, Qt::Horizontal);
        break;
    case GradientStrip::Style::Vertical:
        drawBands(painter, start, end, steps, size, Qt::Vertical);
        break;
    case GradientStrip::Style::Ellipse:
    case GradientStrip::Style::Pyramid:
    case GradientStrip::Style::Mount:
        drawShapes(painter, style, start, end, steps, size);
        break;
    }
    return image;
}

GradientStrip::GradientStrip(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientStrip::setGradientStyle(Style style) {
    if (style == m_style)
        return;
    m_style = style;
    invalidateBuffer();
}

void GradientStrip::setStartColor(const QColor &color) {
    // Compared after converting to RGB, so the same colour given in another colour spec causes no
    // redraw.
    if (color.toRgb() == m_startColor)
        return;
    m_startColor = color.toRgb();
    invalidateBuffer();
}

void GradientStrip::setEndColor(const QColor &color) {
    if (color.toRgb() == m_endColor)
        return;
    m_endColor = color.toRgb();
    invalidateBuffer();
}

void GradientStrip::setSteps(quint16 steps) {
    if (steps == m_steps)
        return;
    m_steps = steps;
    invalidateBuffer();
}

void GradientStrip::invalidateBuffer() {
    // An invalid size never equals the widget's size, so the next paintEvent redraws.
    m_bufferSize = QSize();
    update();
}

void GradientStrip::redrawBuffer() {
    m_bufferSize = size();
    if (m_bufferSize.isEmpty()) {
        m_buffer = QImage();
        return;
    }
    m_buffer = drawGradient(m_style, m_startColor, m_endColor, m_steps, m_bufferSize);
    QPainter painter(&m_buffer);
    // The painter closes when redrawBuffer returns, so listeners must draw during the signal.
    emit bufferRedrawn(&painter);
}

void GradientStrip::paintEvent(QPaintEvent *) {
    // A resize alone also triggers a redraw, because the widget size no longer matches the buffer
    // size.
    if (size() != m_bufferSize)
        redrawBuffer();
    if (m_buffer.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_buffer);
}

void GradientStrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    QWidget::mousePressEvent(event);
}

void GradientStrip::mouseReleaseEvent(QMouseEvent *event) {
    // clicked needs a left press on the strip and a release inside its rectangle; releasing
    // outside cancels the click.
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// The second press of a double click gives the double click alone, not another click on its release.
void GradientStrip::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    else
        QWidget::mouseDoubleClickEvent(event);
}
