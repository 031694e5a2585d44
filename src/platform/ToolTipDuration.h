// Keeps the application's tool-tips on screen for a fixed time.
#pragma once

#include <QObject>

// Keeps every tool-tip of the application on screen for a fixed time.
class ToolTipDuration : public QObject {
public:
    ToolTipDuration(int milliseconds, QObject *parent) : QObject(parent), m_milliseconds(milliseconds) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_milliseconds;
};
