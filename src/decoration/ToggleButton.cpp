#include "decoration/ToggleButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ToggleButton::ToggleButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    setCheckable(true);
}

// Down, the face inside the style's bevel is filled with the highlight colour, which the palette keeps
// readable under the highlighted text; a style's own face is shaded and would not be.
void ToggleButton::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!isChecked()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.fillRect(option.rect, palette().color(group, QPalette::Highlight));
    option.palette.setColor(QPalette::ButtonText, palette().color(group, QPalette::HighlightedText));
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}
