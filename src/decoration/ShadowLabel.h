// Draws group headings and short notes as one-colour text over a shadow copy of it.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainter;
class QShortcut;

// A one-colour label drawn over a copy of its text in a shadow colour, moved a few pixels towards one corner.
// Used for group headings and short notes; its mnemonic ("&" before a letter) moves the focus to its buddy.
class ShadowLabel : public QWidget {
    Q_OBJECT
public:
    enum class ShadowPosition { LeftTop, LeftBottom, RightBottom, RightTop };
    Q_ENUM(ShadowPosition)

    explicit ShadowLabel(QWidget *parent = nullptr);
    explicit ShadowLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Horizontal: left, right or centre; vertical: top, centre or bottom.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    // Resizes the label to its text whenever the text or anything that changes its measure changes; a
    // right-aligned label keeps its right edge.
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool autoSize);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool wordWrap);
    // Whether "&" marks the mnemonic (shown underlined, "&&" gives one "&") or is drawn as it is.
    bool showMnemonic() const { return m_showMnemonic; }
    void setShowMnemonic(bool show);
    // The control that the mnemonic gives the focus to.
    QWidget *buddy() const { return m_buddy; }
    void setBuddy(QWidget *buddy);
    // Whether a focus frame is drawn around the text while the buddy has the focus.
    bool showFocus() const { return m_showFocus; }
    void setShowFocus(bool show);
    // A transparent label draws no background of its own.
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    int leftMargin() const { return m_leftMargin; }
    void setLeftMargin(int margin);
    int rightMargin() const { return m_rightMargin; }
    void setRightMargin(int margin);
    // Unless set, the palette's Light colour; an invalid colour returns to it.
    QColor shadowColor() const;
    void setShadowColor(const QColor &color);
    quint8 shadowSize() const { return m_shadowSize; }
    void setShadowSize(quint8 size);
    ShadowPosition shadowPosition() const { return m_shadowPosition; }
    void setShadowPosition(ShadowPosition position);

    // The size that fits the text with its shadow, the margins and a pixel on each side.
    QSize sizeHint() const override;

signals:
    void clicked();
    // The mouse came over the enabled label while one of the program's windows is active.
    void mouseEntered();
    // The mouse left the label (held off while the left button is held on it).
    void mouseLeft();

protected:
    virtual QColor textColor() const;
    virtual QString displayedText() const;

    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shadow {
        QColor color;
        int size = 0;
        ShadowPosition position = ShadowPosition::LeftTop;
        QPoint offset() const;
    };

    QPalette::ColorGroup colorGroup() const;
    Shadow effectiveShadow() const;
    int textFlags() const;
    QRect textArea() const;
    QRect measureText(const QRect &area) const;
    void drawShadowedText(QPainter &painter, const QRect &area) const;
    void textMeasureChanged();
    void updateMnemonicShortcut();
    void focusBuddy();

    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_autoSize = true;
    bool m_wordWrap = false;
    bool m_showMnemonic = true;
    bool m_showFocus = false;
    bool m_transparent = false;
    int m_leftMargin = 0;
    int m_rightMargin = 0;
    QColor m_shadowColor; // invalid: the palette's Light colour
    quint8 m_shadowSize = 1;
    ShadowPosition m_shadowPosition = ShadowPosition::LeftTop;
    QPointer<QWidget> m_buddy;
    QShortcut *m_mnemonicShortcut;
    bool m_mouseInside = false;
    bool m_leftHeld = false;
    bool m_clickArmed = false;
};
