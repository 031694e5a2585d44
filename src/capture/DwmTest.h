#pragma once

#include "AppInfo.h"
#include "TopWnd.h"

#include <QDialog>
#include <QImage>
#include <optional>
#include <vector>

// The window picker: the open windows as pictures in a square grid over the screen; a left click on one
// chooses it, a right click on one, or Escape, cancels.
class TDwmWindows : public QDialog {
public:
    // The picker is placed on the main window's monitor when that is not the primary one.
    explicit TDwmWindows(QWidget *mainWindow = nullptr);

    // Runs the picker modally; the chosen window (the root window for the desktop cell), or none.
    static std::optional<WId> Pick(QWidget *mainWindow);

    // Builds the grid of the windows open now; call before showing.
    void Start();
    void Start(const std::vector<TWindowItem> &windows);

    struct Thumb {
        WId winhandle = 0;
        QRect rect; // in picker coordinates, edges included
        bool minimised = false;
        QString caption;
        QImage picture; // already scaled to fit the cell; null when the window shows nothing
        int opacity = kOpacity;
    };
    const std::vector<Thumb> &Thumbs() const { return fThumbs; }
    std::optional<WId> Chosen() const { return fChosen; }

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

private:
    void PlaceOnScreen();
    void SetThumb(WId window, const QRect &rect, const QImage &snapshot, const QString &caption,
                  bool minimised);
    void UpdateThumb(Thumb &thumb, int opacity);
    const Thumb *ThumbAt(const QPoint &point) const;
    void Choose(const Thumb &thumb);

    QWidget *fMainWindow;
    TTopMostWindow fTopMost;
    std::vector<Thumb> fThumbs;
    QImage fBackground;
    bool fTracking = false;
    bool fChoosing = false;
    std::optional<WId> fChosen;
};
