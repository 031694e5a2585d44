// Draws the keyboard applet's one fixed screen and turns it into the display's frame format.
#pragma once

#include <QByteArray>
#include <QImage>

// The keyboard applet's one screen and the display's frame format: 160 × 43 pixels, one byte a pixel, row
// by row from the top; a non-zero byte darkens the pixel.
namespace g15 {

constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 43;
constexpr int kFrameSize = kScreenWidth * kScreenHeight;

// Where the fixed screen puts its texts (top-left corner of each text's box).
constexpr int kTitleX = 1;
constexpr int kTitleY = 3;
constexpr int kLabelY = 30;
constexpr int kCropX = 1;
constexpr int kAeroX = 45;
constexpr int kWindowX = 85;
constexpr int kBrowseX = 130;

// The fixed screen as an 8-bit grey canvas, white: the name "Shotlyn v3" white in a black box of its own
// extent, and the labels of the four soft buttons black above them. Drawn without anti-aliasing, so every
// pixel is black or white, and with one clear column between the letters of a word.
QImage drawAppletScreen();

// The frame the display shows for a canvas: each byte the complement of the canvas pixel, so black (0)
// becomes 255, a dark pixel, and white becomes 0.
QByteArray frameFromCanvas(const QImage &canvas);

// An empty display.
QByteArray blankFrame();

} // namespace g15
