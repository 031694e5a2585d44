// Lets the user choose the window to capture among pictures of the open windows in a grid over the screen.
#pragma once

#include "capture/StayOnTopSwitch.h"
#include "capture/WindowList.h"

#include <QDialog>
#include <QImage>
#include <optional>
#include <vector>

// The window picker: the open windows as pictures in a square grid over the screen; a left click on one
// chooses it, a right click on one, or Escape, cancels. Shown modal to the application, it ends as a dialog
// does (finished(), accepted(), rejected()); chosen() then tells the window.
class WindowPicker : public QDialog {
public:
    // The picker is placed on the main window's monitor when that is not the primary one.
    explicit WindowPicker(QWidget *mainWindow = nullptr);

    // Builds the grid of the windows open now; call before showing.
    void start();
    void start(const std::vector<PickableWindow> &windows);

    struct Thumb {
        WId window = 0;
        QRect rect; // in picker coordinates, edges included
        bool minimised = false;
        QString caption;
        QImage picture; // already scaled to fit the cell; null when the window shows nothing
        int opacity = kOpacity;
    };
    const std::vector<Thumb> &thumbs() const { return m_thumbs; }
    // The chosen window (the root window for the desktop cell), or none.
    std::optional<WId> chosen() const { return m_chosen; }

    static constexpr int kOpacity = 175;
    static constexpr int kHoverOpacity = 255;
    static constexpr int kBackgroundOpacity = 50;
    static constexpr int kRestoreWaitMs = 500;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOnScreen();
    void addThumb(WId window, const QImage &snapshot, const QString &caption, bool minimised);
    // The grid for the window's present size, the pictures scaled to their cells.
    void layoutThumbs();
    void updateThumb(Thumb &thumb, int opacity);
    const Thumb *thumbAt(const QPoint &point) const;
    void choose(const Thumb &thumb);

    QWidget *m_mainWindow;
    StayOnTopSwitch m_topMost;
    std::vector<Thumb> m_thumbs;
    std::vector<QImage> m_snapshots; // each thumb's picture at full size
    QRect m_screenArea;
    QImage m_background;
    bool m_tracking = false;
    bool m_choosing = false;
    std::optional<WId> m_chosen;
};
