// Gets Shotlyn's own windows out of the screen's way for a capture and brings them back afterwards.
#pragma once

#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QWidget>

// Shotlyn's windows leave the screen for a capture: hidden, so that no window manager or compositor can keep
// them in sight, and given back at the same place afterwards. Notices of a moment (tool-tips, the tray's
// balloon) are closed instead and not brought back.
class OwnWindows {
public:
    void hide();
    void restore();
    static void closeNotices();

private:
    QList<QPair<QPointer<QWidget>, QPoint>> m_hidden; // with their places
};
