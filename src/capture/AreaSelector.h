// Lets the user drag out the area to capture on a full-screen overlay, over the live or the frozen desktop.
#pragma once

#include "capture/ScreenLayout.h"
#include "capture/ScreenSettle.h"
#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

class QLabel;

// The full-screen overlay on which the user drags out the rectangle of an area capture. The normal method
// lays a translucent black veil over the live desktop and reads the rectangle from the screen once the veil
// is gone; the alternate method freezes the desktop first, shows it darkened and cuts the rectangle out of
// the frozen picture, so short-lived content (menus, tool-tips) is captured as it was. The overlay is modal
// to the application while it shows, and says what the user chose through finished().
class AreaSelector : public QWidget {
    Q_OBJECT
public:
    // Over the primary monitor or the whole desktop.
    AreaSelector(const ScreenLayout &layout, bool usePrimary);
    ~AreaSelector() override;

    // Shows the overlay, with the alternate method once the screen has settled; call once.
    void start(bool frozen);
    // Shows the overlay with the alternate method over a picture of the desktop taken elsewhere (a desktop
    // portal's), in place of reading the screen; desktopArea: the logical rectangle of the virtual desktop
    // the picture shows. Call once, instead of start().
    void startOnPicture(const Bitmap &desktop, const QRect &desktopArea);

signals:
    // The chosen rectangle as pixels, or an empty picture when the user cancelled or chose no area; sent
    // once, as the overlay closes.
    void finished(const Bitmap &picture);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Span {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    enum DragState { Finished = 0, Waiting = 1, Dragging = 2 };

    void freezeDesktop();
    void showFrozen(Bitmap desktop);
    void showOverlay();
    void onMapWaitTimeout();
    QRect selectionRect() const;
    void copySelection();
    void finish(Bitmap picture);

    Bitmap m_frozenDesktop;   // alternate method: the frozen desktop, in physical pixels
    QImage m_darkenedDesktop; // alternate method: its darkened copy, drawn at the overlay's logical size
    int m_state = Waiting;
    Span m_drag; // press point and current (or release) point, in overlay coordinates
    int m_width = 0, m_height = 0;
    int m_left = 0, m_top = 0;
    bool m_frozenMethod = false;
    bool m_finished = false;
    QLabel *m_sizeLabel;
    ScreenSettle m_settle;
    QTimer m_mapWait;
    QDeadlineTimer m_mapDeadline;
};
