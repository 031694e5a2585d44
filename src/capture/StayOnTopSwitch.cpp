#include "capture/StayOnTopSwitch.h"

#include <QWidget>

void StayOnTopSwitch::setAlwaysOnTop(bool value) {
    if (value == m_alwaysOnTop)
        return;
    if (beforeChange)
        beforeChange(value);
    m_alwaysOnTop = value;
    const bool shown = m_window->isVisible();
    const QRect geometry = m_window->geometry();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, value);
    // Changing a window flag hides a shown window; it comes back where it was.
    if (shown) {
        m_window->setGeometry(geometry);
        m_window->show();
    }
    if (afterChange)
        afterChange();
}
