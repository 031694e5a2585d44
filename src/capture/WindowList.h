// Decides from the window manager's reports which windows the picker offers and which are out of sight.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

// What the window manager tells about one of its client windows.
struct WindowRecord {
    quint32 handle = 0;
    quint32 frameWindow = 0; // the child of the root window that holds the client and its decorations
    QString title;
    QString windowClass;
    qint64 processId = 0;
    QRect frame;        // on the screen, decorations included
    QStringList types;  // _NET_WM_WINDOW_TYPE atom names
    QStringList states; // _NET_WM_STATE atom names
    quint32 transientFor = 0;
    bool iconic = false; // WM_STATE says iconic
    qint64 desktop = -1; // _NET_WM_DESKTOP: the workspace it is on; -1 unknown, kAllDesktops on every one
};

// One window the picker offers.
struct PickableWindow {
    quint32 handle = 0;
    quint32 frameWindow = 0;
    QString caption;     // at most 260 characters
    QString windowClass; // at most 260 characters
    qint64 processId = 0;
    QRect frame;
    bool minimised = false;
};

// Ordinary application windows only: owned (transient) windows, tool, dock, desktop and menu-like windows and
// windows that keep out of the task bar are left out.
bool isListedWindow(const WindowRecord &record);

// _NET_WM_DESKTOP of a window shown on every workspace.
constexpr qint64 kAllDesktops = 0xFFFFFFFF;

// Whether the window cannot be seen now: minimised, or on another workspace than currentDesktop (-1 when the
// window manager has no workspaces).
bool isOutOfSight(const WindowRecord &record, qint64 currentDesktop);

// The listed windows, in the order given (top-most first). Windows out of sight are marked minimised: the
// picker shows their title and brings them into view before they are captured.
std::vector<PickableWindow> listWindows(const std::vector<WindowRecord> &topToBottom,
                                        qint64 currentDesktop = -1);
