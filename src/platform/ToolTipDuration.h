#pragma once

#include <QObject>

// Keeps every tool-tip of the application on screen for a fixed time.
class TToolTipDuration : public QObject {
public:
    TToolTipDuration(int milliseconds, QObject *parent) : QObject(parent), fMilliseconds(milliseconds) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int fMilliseconds;
};
