// Lets domain code show a text in the main window's status line without knowing the window.
#pragma once

#include <QString>

// The main window's one-text status line, as domain code sees it.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatus(const QString &text) = 0;
    // Lets the window system paint what is pending once, so a text shows before long work starts.
    virtual void processPendingEvents() {}
};
