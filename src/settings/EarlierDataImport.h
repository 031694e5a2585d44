// Takes over the history and the captures folder of the program's earlier 2.x version.
#pragma once

#include <QString>

// Takes over the data of the program's earlier 2.x version, which kept it in a "Vantler" folder beside ours:
// its upload history replaces ours (ours is first copied aside) and its captures folder becomes the custom
// captures folder.
struct EarlierDataImport {
    QString oldFolder; // the earlier version's folder, ending in "/"
    bool ok = false;   // false: nothing was imported, error says why
    QString error;     // the one message for a missing or unreadable folder, or a failed copy
    bool historyCopied = false;
    QString keptHistory; // where our own SendLog.log was copied before it was replaced; empty when none
    bool settingsRead = false;
    QString customFolder; // the earlier captures folder ("" when its settings did not name one)
    // The earlier captures folder when it names a Windows drive or share: no folder here, so not taken over.
    QString windowsFolder;
    QString doneMessage() const; // what the user is told after a successful import
};

// appDataFolder is the user's application-data folder (ending in "/"), dataFolder ours. Copies the history
// file but does not load it, and changes no settings: the caller does both.
EarlierDataImport importEarlierData(const QString &appDataFolder, const QString &dataFolder);
