// Keeps text this program put on the X11 clipboard available after the program ends.
#pragma once

#include <QString>

// On X11 the clipboard's content lives in the process that owns it and dies with it. These keep a text this
// program put there alive after the program ends.

// True when a clipboard manager (the owner of the CLIPBOARD_MANAGER selection) runs on the display. Qt hands
// the clipboard to it by itself when the application ends.
bool clipboardManagerRuns();

// Call at exit, while the application object still exists: when this process owns clipboard text that no
// clipboard manager will take, a small keeper process (program started with --keep-clipboard) takes it over.
void handOffClipboard(const QString &program);

// The keeper: owns the text given in SHOTLYN_KEEP_CLIPBOARD until another program takes the clipboard.
int runClipboardKeeper(int argc, char *argv[]);
