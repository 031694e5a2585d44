/*
 * Draws the push button's caption elided in the middle to fit the width the style leaves for it,
 * and shows the whole caption as a tool-tip only when the drawn text differs.
 */
#include "decoration/ElidingButton.h"

#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

ElidingButton::ElidingButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

// The width the style leaves for the caption inside the button's frame and margins.
int ElidingButton::textRoom() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // The content rectangle still includes the button margin, so the margin is subtracted.
    return contents.width() - style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
}

QString ElidingButton::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRoom(), Qt::TextShowMnemonic);
}

void ElidingButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

bool ElidingButton::event(QEvent *event) {
    // A tool-tip set explicitly takes precedence. Returning true consumes the event so that the
    // base class shows nothing more.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QPushButton::event(event);
}
