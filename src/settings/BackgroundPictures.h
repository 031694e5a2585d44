// Lists the pictures of the Backgrounds folder that the main window can show, and finds their files.
#pragma once

#include <QString>
#include <QStringList>

// The stock picture the program writes into the Backgrounds folder at every start; the first choice.
inline constexpr QLatin1StringView kStockBackground("Default Imgur.png");

// The pictures of the Backgrounds folder (not its subfolders) offered for the main window: the BMP files,
// then the JPEG files, then the PNG files, each group by name; names without their folder.
QStringList backgroundPictures(const QString &backgroundsFolder);

// The file of the Backgrounds folder in dataFolder that has name's file-name part (any folder in name is
// ignored, so a stored name cannot reach outside the folder); empty when there is no such file.
QString backgroundPath(const QString &dataFolder, const QString &name);
