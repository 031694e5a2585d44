#include "capture/OwnWindows.h"

#include <QApplication>
#include <QToolTip>

void OwnWindows::hide() {
    closeNotices();
    m_hidden.clear();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !window->isMinimized() && window->windowType() != Qt::Popup &&
            window->windowType() != Qt::ToolTip)
            m_hidden.append({window, window->pos()});
    }
    for (const auto &[window, position] : std::as_const(m_hidden))
        window->hide();
}

// Tool-tips and the tray's balloon (which Qt draws as a window of its own where no notification service
// runs, for ten seconds) are closed before a capture.
void OwnWindows::closeNotices() {
    QToolTip::hideText();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::ToolTip)
            window->close();
    }
}

void OwnWindows::restore() {
    for (const auto &[window, position] : std::as_const(m_hidden)) {
        if (!window)
            continue;
        window->move(position);
        window->show();
        window->move(position);
    }
    m_hidden.clear();
}
