#pragma once

#include <QString>

// Process-wide values that live for the whole run.
struct AppGlobals {
    QString captureLabel; // source label of the last capture command: "[capture]", "(window)", ...
};

AppGlobals &globals();
