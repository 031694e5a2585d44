// Draws the colour gradient strip that serves as a separator line under group headings.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

// A strip filled with a colour gradient, used as a separator line under group headings. The gradient is drawn
// into a buffer that is redrawn only when the strip's size or one of its properties changes.
class GradientStrip : public QWidget {
    Q_OBJECT
public:
    enum class Style { Filled, Ellipse, Horizontal, Vertical, Pyramid, Mount };
    Q_ENUM(Style)

    explicit GradientStrip(QWidget *parent = nullptr);

    Style gradientStyle() const { return m_style; }
    void setGradientStyle(Style style);
    QColor startColor() const { return m_startColor; }
    void setStartColor(const QColor &color);
    QColor endColor() const { return m_endColor; }
    void setEndColor(const QColor &color);
    quint16 steps() const { return m_steps; }
    void setSteps(quint16 steps);

signals:
    // Emitted right after the buffer was redrawn, with a painter open on it: what is drawn there stays in the
    // buffer until its next redraw.
    void bufferRedrawn(QPainter *painter);
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void invalidateBuffer();
    void redrawBuffer();

    Style m_style = Style::Horizontal;
    QColor m_startColor{0, 0, 255};
    QColor m_endColor{0, 0, 0};
    quint16 m_steps = 100;
    QImage m_buffer;
    QSize m_bufferSize; // the size the buffer was drawn for; invalid forces a redraw
    bool m_leftPressed = false;
};

// Draws a gradient of `steps` colour bands from `start` to `end` into a new image of `size`. An empty size
// gives a null image.
QImage drawGradient(GradientStrip::Style style, const QColor &start, const QColor &end, int steps,
                    QSize size);
