// Applies the program's named visual styles and keeps windows readable under them.
#pragma once

#include <QColor>
#include <QStringList>

class QWidget;

// The program's 22 named visual styles: a palette of our own each, drawn with Qt's Fusion style.
namespace visualstyles {

inline const QString kDefault = QStringLiteral("Turquoise Gray");

// The names in list order.
QStringList names();

// Activates the named style for the whole application; the active one is left as it is. A name that is not
// a style changes nothing and gives false.
bool apply(const QString &name);

// The style active now; empty before the first Apply.
QString active();

// Gives a window the plain white surface it is laid out on while the application's style is light. Under a
// dark style the window keeps the style's own colour: the style's light texts would vanish on white. The
// window follows later style changes.
void useWhiteSurface(QWidget *window);

// Draws the widget's text in the given colour, moved as far as needed to stay readable on the window colour
// behind it, now and after every change of style. A later call changes the colour.
void keepTextReadable(QWidget *widget, const QColor &color);

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 for equal
// luminance up to 21 for black on white.
qreal contrastRatio(const QColor &a, const QColor &b);

// The colour itself when it stands out from the background by the given ratio, else the same hue moved
// towards black or white (whichever the background leaves more room for) until it does.
QColor readableOn(const QColor &color, const QColor &background, qreal ratio = 4.5);

} // namespace visualstyles
