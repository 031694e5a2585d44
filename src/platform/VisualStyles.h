#pragma once

#include <QStringList>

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

} // namespace visualstyles
