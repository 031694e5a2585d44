// Holds the values the whole process shares for its run: its folders, its role and the last capture's label.
#pragma once

#include <QString>

// Process-wide values that live for the whole run.
struct AppGlobals {
    QString dataFolder;         // settings, history and backgrounds; ends in "/"
    QString capturesFolder;     // where captures are stored; ends in "/"
    bool extraInstance = false; // this process runs beside a first instance
};

AppGlobals &globals();
