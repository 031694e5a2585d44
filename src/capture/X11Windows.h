#pragma once

#include "AppInfo.h"
#include "Bitmap.h"

#include <QImage>
#include <QtGui/qwindowdefs.h>
#include <vector>

// The window manager's view of the desktop, read over the X connection of the running QGuiApplication.
// Every function is harmless without an X11 display: it gives nothing, false or an empty picture.

// The managed client windows, top-most first.
std::vector<WindowRecord> ReadClientWindows();

// The application windows the picker offers (TAppInfo.UpdateList).
std::vector<TWindowItem> UpdateWindowList();

// A compositing manager runs (it owns the _NET_WM_CM_S selection of the screen).
bool CompositionEnabled();

WId ActiveWindow();
WId RootWindow();

// The window's rectangle on the screen, the window manager's frame included; empty when the window is gone.
QRect WindowFrameRect(WId window);

// Asks the window manager to activate the window, restoring it when it is minimised.
void ActivateWindow(WId window);
bool IsMinimised(WId window);

// What the screen shows in that rectangle; parts outside the screen stay black.
QImage GrabScreenRect(const QRect &rect);
// The window's own contents, valid for the obscured parts too only while a compositor keeps them.
QImage GrabWindowContents(WId window);

// GrabWindow: the window's frame rectangle copied from the screen (including whatever lies over it).
Bitmap GrabWindow(WId window);
