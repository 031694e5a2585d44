// Reads the window manager's view of the desktop over the X connection: windows, the active one, frames.
#pragma once

#include "capture/WindowList.h"
#include "imaging/Bitmap.h"

#include <QImage>
#include <QtGui/qwindowdefs.h>
#include <vector>

// The window manager's view of the desktop, read over the X connection of the running QGuiApplication.
// Every function is harmless without an X11 display: it gives nothing, false or an empty picture.

// The managed client windows, top-most first.
std::vector<WindowRecord> readClientWindows();

// The application windows the picker offers.
std::vector<PickableWindow> pickableWindows();

// A compositing manager runs (it owns the _NET_WM_CM_S selection of the screen).
bool compositionEnabled();

WId activeWindow();
WId rootWindow();

// The window's rectangle on the screen, the window manager's frame included; empty when the window is gone.
QRect windowFrameRect(WId window);

// Asks the window manager to activate the window, restoring it when it is minimised.
void activateClientWindow(WId window);
// The window cannot be seen now: minimised or on another workspace.
bool isMinimised(WId window);
// The workspace shown now (_NET_CURRENT_DESKTOP); -1 when the window manager has none.
qint64 currentDesktop();

// What the screen shows in that rectangle; parts outside the screen stay black.
QImage grabScreenRect(const QRect &rect);
// The window's own contents, valid for the obscured parts too only while a compositor keeps them.
QImage grabWindowContents(WId window);

// grabWindow: the window's frame rectangle copied from the screen (including whatever lies over it).
Bitmap grabWindow(WId window);
