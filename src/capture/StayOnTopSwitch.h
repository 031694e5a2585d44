// Switches a window between staying above all others and not, telling before and after the change.
#pragma once

#include <functional>

class QWidget;

// Keeps its window above all others (or not) and tells before and after a change.
class StayOnTopSwitch {
public:
    explicit StayOnTopSwitch(QWidget *window) : m_window(window) {}

    bool alwaysOnTop() const { return m_alwaysOnTop; }
    void setAlwaysOnTop(bool value);

    std::function<void(bool)> beforeChange;
    std::function<void()> afterChange;

private:
    bool m_alwaysOnTop = false;
    QWidget *m_window;
};
