#pragma once

#include "Bitmap.h"
#include "ScreenLayout.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

class QEventLoop;
class QLabel;

// The full-screen overlay on which the user drags out the rectangle of an area capture. The normal method
// lays a translucent black veil over the live desktop and reads the rectangle from the screen once the veil
// is gone; the alternate method freezes the desktop first, shows it darkened and cuts the rectangle out of
// the frozen picture, so short-lived content (menus, tool-tips) is captured as it was.
class TCropWizardFS : public QWidget {
    Q_OBJECT
public:
    // Shows the overlay modally over the primary monitor or the whole desktop; returns the chosen rectangle
    // as a BMP file, or nothing when the user cancelled or chose no area.
    static QByteArray Run(bool altMethod, bool usePrimary, const ScreenLayout &layout);

    TCropWizardFS(const ScreenLayout &layout, bool usePrimary, QByteArray &mem);
    ~TCropWizardFS() override;

    // Switches a fresh overlay to the alternate method; call before Exec().
    void AltMeth();
    // Shows the overlay and returns when it has closed.
    void Exec();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Span {
        int Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    enum Mode { Finished = 0, Waiting = 1, Dragging = 2 };

    QRect Spanned() const;
    void CopySelection();

    Bitmap PicSrc; // alternate method: the frozen desktop, in physical pixels
    QImage PicBk;  // alternate method: its darkened copy, drawn at the overlay's logical size
    int mode = Waiting;
    Span t; // press point and current (or release) point, in overlay coordinates
    int w = 0, h = 0;
    int xx = 0, yy = 0;
    bool AltMethod = false;
    QByteArray &mem;
    QLabel *Label2;
    QEventLoop *fLoop = nullptr;
};
