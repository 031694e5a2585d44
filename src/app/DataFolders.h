// Prepares the data folder at start: its captures and backgrounds folders and the stock background pictures.
#pragma once

#include <QString>
#include <QStringList>

// Where this run keeps its files; both end in "/". The captures folder follows the settings while the
// program runs.
struct DataFolders {
    QString dataFolder;     // settings, history and backgrounds
    QString capturesFolder; // where captures are stored
};

// Creates the data folder, the captures folder and the backgrounds folder, each only when missing and
// private to the user. Returns the message for each folder that could not be created, in that order, with
// the folder's path and, where it can be told, why.
QStringList createDataFolders(const QString &dataFolder, const QString &capturesFolder);

// Writes the two stock background pictures into the Backgrounds folder, replacing files of the same name
// unless they hold the picture already. Returns false when one could not be written.
bool writeStockBackgrounds(const QString &dataFolder);
