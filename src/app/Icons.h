// Draws the program's own icons in code, so they scale to any size and follow no theme.
#pragma once

#include <QIcon>

// The program's own icons, drawn in code so they scale to any size and follow no theme.
namespace icons {

enum class Glyph {
    SelectFiles,
    CaptureArea,
    PickWindow,
    Paste,
    Settings,
    OpenFolder,
    App,
    Donate,
    // the account panel's album buttons
    Album,
    DeleteAlbum,
    NewAlbum,
    Refresh,
};

QIcon make(Glyph glyph);

} // namespace icons
