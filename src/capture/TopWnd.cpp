#include "TopWnd.h"

#include <QWidget>

void TTopMostWindow::SetAlwaysOnTop(bool value) {
    if (value == fAlwaysOnTop)
        return;
    if (OnBeforeChange)
        OnBeforeChange(value);
    fAlwaysOnTop = value;
    const bool shown = fHWindow->isVisible();
    const QRect geometry = fHWindow->geometry();
    fHWindow->setWindowFlag(Qt::WindowStaysOnTopHint, value);
    // Changing a window flag hides a shown window; it comes back where it was.
    if (shown) {
        fHWindow->setGeometry(geometry);
        fHWindow->show();
    }
    if (OnAfterChange)
        OnAfterChange();
}
