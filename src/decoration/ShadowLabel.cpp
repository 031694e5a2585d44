/*
 * Draws a label whose text has an offset copy in a shadow colour, with margins, alignment, word
 * wrap and an optional mnemonic that focuses a buddy widget. measureText sizes the text and its
 * shadow together. sizeHint, vertical placement in paintEvent and auto-sizing all build on it.
 * Changes that affect the measurement go through textMeasureChanged, which refreshes the layout
 * hint, repaints and, with auto-size on, resizes the widget. A QShortcut holds the mnemonic key
 * and is enabled only with a buddy. An event filter on the buddy repaints the label so that its
 * focus frame follows the buddy's focus. Flags track the mouse to emit entered, left and click
 * signals.
 */
#include "decoration/ShadowLabel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

constexpr QSize kDefaultSize(65, 17);
constexpr Qt::Alignment kHorizontalAlignments = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter;
constexpr Qt::Alignment kVerticalAlignments = Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter;

} // namespace

QPoint ShadowLabel::Shadow::offset() const {
    // Both coordinates move by size in the named direction: size 2 at LeftBottom gives (-2, 2).
    // Values outside the enum give no offset.
    switch (position) {
    case ShadowPosition::LeftTop:
        return {-size, -size};
    case ShadowPosition::LeftBottom:
        return {-size, size};
    case ShadowPosition::RightBottom:
        return {size, size};
    case ShadowPosition::RightTop:
        return {size, -size};
    }
    return {};
}

ShadowLabel::ShadowLabel(QWidget *parent) : QWidget(parent), m_mnemonicShortcut(new QShortcut(this)) {
    resize(kDefaultSize);
    m_mnemonicShortcut->setContext(Qt::WindowShortcut);
    // Stays off until updateMnemonicShortcut finds both a buddy and a mnemonic key.
    m_mnemonicShortcut->setEnabled(false);
    connect(m_mnemonicShortcut, &QShortcut::activated, this, &ShadowLabel::focusBuddy);
    // Labels sharing a mnemonic take turns.
    connect(m_mnemonicShortcut, &QShortcut::activatedAmbiguously, this, &ShadowLabel::focusBuddy);
}

ShadowLabel::ShadowLabel(const QString &text, QWidget *parent) : ShadowLabel(parent) {
    setText(text);
}

void ShadowLabel::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    updateMnemonicShortcut();
    textMeasureChanged();
}

void ShadowLabel::setAlignment(Qt::Alignment alignment) {
    // Any horizontal combination other than right or centre falls back to left, so
    // AlignLeft|AlignRight becomes AlignLeft. Vertical alignment likewise falls back to top, and
    // AlignCenter keeps both centre flags.
    Qt::Alignment horizontal = alignment & kHorizontalAlignments;
    if (horizontal != Qt::AlignRight && horizontal != Qt::AlignHCenter)
        horizontal = Qt::AlignLeft;
    Qt::Alignment vertical = alignment & kVerticalAlignments;
    if (vertical != Qt::AlignBottom && vertical != Qt::AlignVCenter)
        vertical = Qt::AlignTop;
    if ((horizontal | vertical) == m_alignment)
        return;
    m_alignment = horizontal | vertical;
    update();
}

void ShadowLabel::setAutoSize(bool autoSize) {
    if (autoSize == m_autoSize)
        return;
    m_autoSize = autoSize;
    textMeasureChanged();
}

void ShadowLabel::setWordWrap(bool wordWrap) {
    if (wordWrap == m_wordWrap)
        return;
    m_wordWrap = wordWrap;
    textMeasureChanged();
}

void ShadowLabel::setShowMnemonic(bool show) {
    if (show == m_showMnemonic)
        return;
    m_showMnemonic = show;
    updateMnemonicShortcut();
    textMeasureChanged();
}

void ShadowLabel::setBuddy(QWidget *buddy) {
    if (buddy == m_buddy)
        return;
    // The filter moves from the old buddy to the new one, so only the current buddy's focus
    // changes repaint the label.
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy)
        m_buddy->installEventFilter(this);
    updateMnemonicShortcut();
    update();
}

void ShadowLabel::setShowFocus(bool show) {
    if (show == m_showFocus)
        return;
    m_showFocus = show;
    update();
}

void ShadowLabel::setTransparent(bool transparent) {
    if (transparent == m_transparent)
        return;
    m_transparent = transparent;
    update();
}

void ShadowLabel::setLeftMargin(int margin) {
    if (margin == m_leftMargin)
        return;
    m_leftMargin = margin;
    textMeasureChanged();
}

void ShadowLabel::setRightMargin(int margin) {
    if (margin == m_rightMargin)
        return;
    m_rightMargin = margin;
    textMeasureChanged();
}

QColor ShadowLabel::shadowColor() const {
    // An invalid colour, which is the default, means the palette's Light colour for the current
    // group.
    return m_shadowColor.isValid() ? m_shadowColor : palette().color(colorGroup(), QPalette::Light);
}

void ShadowLabel::setShadowColor(const QColor &color) {
    m_shadowColor = color;
    update();
}

void ShadowLabel::setShadowSize(quint8 size) {
    if (size == m_shadowSize)
        return;
    m_shadowSize = size;
    textMeasureChanged();
}

void ShadowLabel::setShadowPosition(ShadowPosition position) {
    if (position == m_shadowPosition)
        return;
    m_shadowPosition = position;
    textMeasureChanged();
}

QSize ShadowLabel::sizeHint() const {
    const QSize measured = measureText(textArea()).size();
    // The 2 adds back the pixel textArea trims on each side: text measuring 100x15 with margins 4
    // and 6 gives 112x17.
    return {measured.width() + m_leftMargin + m_rightMargin + 2, measured.height() + 2};
}

QColor ShadowLabel::textColor() const {
    return palette().color(colorGroup(), foregroundRole());
}

QString ShadowLabel::displayedText() const {
    return m_text;
}

QPalette::ColorGroup ShadowLabel::colorGroup() const {
    // A disabled label uses the Disabled group whatever its window; otherwise the group follows
    // window activation.
    if (!isEnabled())
        return QPalette::Disabled;
    return isActiveWindow() ? QPalette::Active : QPalette::Inactive;
}

// A disabled label is drawn embossed: the shadow in the Light colour, and at least one pixel down and right.
ShadowLabel::Shadow ShadowLabel::effectiveShadow() const {
    if (isEnabled())
        return {shadowColor(), m_shadowSize, m_shadowPosition};
    const QColor light = palette().color(QPalette::Disabled, QPalette::Light);
    // A disabled label with no shadow gets a one-pixel shadow to the lower right; otherwise it
    // keeps size and position but takes the Light colour.
    if (m_shadowSize == 0)
        return {light, 1, ShadowPosition::RightBottom};
    return {light, m_shadowSize, m_shadowPosition};
}

int ShadowLabel::textFlags() const {
    // Vertical alignment is deliberately left out: text is always laid out from the top, and
    // paintEvent moves the area to place it vertically.
    int flags = int(m_alignment & kHorizontalAlignments) | Qt::AlignTop | Qt::TextExpandTabs;
    if (m_wordWrap)
        flags |= Qt::TextWordWrap;
    if (m_showMnemonic)
        flags |= Qt::TextShowMnemonic;
    return flags;
}

// The client area narrowed by the margins and by a pixel on each side.
QRect ShadowLabel::textArea() const {
    return rect().adjusted(m_leftMargin + 1, 1, -(m_rightMargin + 1), -1);
}

// The rectangle the text and its shadow cover when the text starts at the area's top left corner. An empty
// text measures as one space, so an empty label keeps the height of a line.
QRect ShadowLabel::measureText(const QRect &area) const {
    QString text = displayedText();
    // A lone "&" with mnemonics shown is measured like an empty text.
    if (text.isEmpty() || (m_showMnemonic && text == QLatin1String("&")))
        text = QStringLiteral(" ");
    // Width and height are clamped at zero for when the margins exceed the widget.
    const QRect bounds(area.topLeft(), QSize(std::max(area.width(), 0), std::max(area.height(), 0)));
    const QSize textSize = QFontMetrics(font()).boundingRect(bounds, textFlags(), text).size();
    const QRect textRect(area.topLeft(), textSize);
    // The union includes the shadow: text 50x15 at (1,1) with offset (2,2) covers (1,1) with size
    // 52x17.
    return textRect | textRect.translated(effectiveShadow().offset());
}

void ShadowLabel::drawShadowedText(QPainter &painter, const QRect &area) const {
    const QString text = displayedText();
    const Shadow shadow = effectiveShadow();
    painter.setFont(font());
    // The shadow is drawn first so the text lies on top of it.
    if (shadow.size > 0) {
        painter.setPen(shadow.color);
        painter.drawText(area.translated(shadow.offset()), textFlags(), text);
    }
    // Disabled text uses the Disabled WindowText colour instead of the foreground role.
    painter.setPen(isEnabled() ? textColor() : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(area, textFlags(), text);
}

void ShadowLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), palette().color(colorGroup(), backgroundRole()));
    QRect area = textArea();
    const Qt::Alignment vertical = m_alignment & kVerticalAlignments;
    if (vertical != Qt::AlignTop) {
        const QRect measured = measureText(area);
        // The free space below the measured text: height 40 with the measurement's top at 1 and
        // its height at 17 leaves 22, so bottom alignment shifts the area 22 and centre alignment
        // shifts it 11.
        const int space = height() - (measured.top() + measured.height());
        area.translate(0, vertical == Qt::AlignBottom ? space : space / 2);
    }
    drawShadowedText(painter, area);
    if (m_showFocus && m_buddy && m_buddy->hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        // The label asks for its frame itself; styles draw one only on a keyboard focus change otherwise.
        frame.state |= QStyle::State_KeyboardFocusChange;
        // The frame sits one pixel outside the text area.
        frame.rect = area.adjusted(-1, -1, 1, 1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
}

void ShadowLabel::changeEvent(QEvent *event) {
    // An enabled change alters the measurement as well, because effectiveShadow gives a disabled
    // label at least a one-pixel shadow.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        textMeasureChanged();
    QWidget::changeEvent(event);
}

void ShadowLabel::enterEvent(QEnterEvent *event) {
    // Counts an entry only while enabled and while the application has an active window; the flag
    // stops repeated mouseEntered signals.
    if (isEnabled() && QApplication::activeWindow() && !m_mouseInside) {
        m_mouseInside = true;
        emit mouseEntered();
    }
    QWidget::enterEvent(event);
}

void ShadowLabel::leaveEvent(QEvent *event) {
    // While the left button is held a leave emits nothing, and the label stays counted as entered.
    if (m_mouseInside && !m_leftHeld) {
        m_mouseInside = false;
        emit mouseLeft();
    }
    QWidget::leaveEvent(event);
}

void ShadowLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = true;
        // The armed flag lets only a release after a press on this label count as a click.
        m_clickArmed = true;
    }
    QWidget::mousePressEvent(event);
}

void ShadowLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_leftHeld = false;
        const bool click = m_clickArmed && rect().contains(event->position().toPoint());
        m_clickArmed = false;
        if (click)
            emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// The second press of a double click holds the button but gives no second click on its release.
void ShadowLabel::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        m_leftHeld = true;
    else
        QWidget::mouseDoubleClickEvent(event);
}

bool ShadowLabel::eventFilter(QObject *watched, QEvent *event) {
    // Repaints to draw or erase the focus frame; the event is not consumed.
    if (watched == m_buddy && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void ShadowLabel::textMeasureChanged() {
    // updateGeometry tells layouts the hint changed; auto-size then sets the widget to the hint.
    updateGeometry();
    update();
    if (!m_autoSize)
        return;
    const QSize fitting = sizeHint();
    // Right alignment keeps the right edge fixed: x 100 and width 80 shrinking to 60 gives a left
    // edge of 120. Other alignments keep the left edge.
    const int left = m_alignment & Qt::AlignRight ? x() + width() - fitting.width() : x();
    setGeometry(left, y(), fitting.width(), fitting.height());
}

void ShadowLabel::updateMnemonicShortcut() {
    // With mnemonics off, or with no mnemonic in the text, the key is empty and the shortcut stays
    // disabled.
    const QKeySequence key = m_showMnemonic ? QKeySequence::mnemonic(m_text) : QKeySequence();
    m_mnemonicShortcut->setKey(key);
    m_mnemonicShortcut->setEnabled(m_buddy && !key.isEmpty());
}

void ShadowLabel::focusBuddy() {
    // Focus moves only from an enabled label to a buddy that is enabled, visible and accepts
    // focus.
    if (!isEnabled() || !m_buddy || !m_buddy->isEnabled() || !m_buddy->isVisible() ||
        m_buddy->focusPolicy() == Qt::NoFocus)
        return;
    m_buddy->setFocus(Qt::ShortcutFocusReason);
}
