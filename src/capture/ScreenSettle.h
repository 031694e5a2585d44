// Waits until the screen is still after Shotlyn's windows were hidden, so no capture shows them fading.
#pragma once

#include <QByteArray>
#include <functional>

// Waits, with the event loop running, until the screen has settled: two samples taken intervalMs apart are
// equal. Windows that were just hidden are then gone and whatever they uncovered has been drawn again, also
// under a compositing manager that fades windows out. Gives up after timeoutMs; returns whether it settled.
// The first sample is taken at once, so a screen that is already still costs one interval.
bool waitForSettledScreen(const std::function<QByteArray()> &sample, int timeoutMs = 1500,
                          int intervalMs = 40);
