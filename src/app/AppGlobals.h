#pragma once

#include <QString>

// Process-wide values that live for the whole run.
struct AppGlobals {
    QString DataFolder;         // settings, history and backgrounds; ends in "/"
    QString CapturesFolder;     // where captures are stored; ends in "/"
    bool ExtraInstance = false; // this process runs beside a first instance
    QString CaptureLabel;       // source label of the last capture command: "[capture]", "(window)", ...
};

AppGlobals &Globals();
