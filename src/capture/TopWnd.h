#pragma once

#include <functional>

class QWidget;

// Keeps its window above all others (or not) and tells before and after a change.
class TTopMostWindow {
public:
    explicit TTopMostWindow(QWidget *window) : fHWindow(window) {}

    bool AlwaysOnTop() const { return fAlwaysOnTop; }
    void SetAlwaysOnTop(bool value);

    std::function<void(bool)> OnBeforeChange;
    std::function<void()> OnAfterChange;

private:
    bool fAlwaysOnTop = false;
    QWidget *fHWindow;
};
