#include "platform/ToolTipDuration.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

// Takes over tool-tip display: a ToolTip event on a widget with a tool-tip shows that text at the
// event's position for m_milliseconds, and true stops Qt's own display.
bool ToolTipDuration::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->toolTip().isEmpty())
        return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), m_milliseconds);
    return true;
}
