/*
 * Holds the three key tables of settings.xml (Boolean, integer and text), each row pairing an
 * enumerator with its file spelling and default. A setting's enumerator value is its row index, so
 * settingIndex and settingSpec reach a row by plain array indexing. The static_asserts at the end
 * check at compile time that every row sits at its enumerator's position, that each table has as
 * many rows as its enum has enumerators, and that no spelling appears twice across the tables.
 * SettingsStore walks these tables in order to seed defaults, read the file and write it back.
 */
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <iterator>
#include <string_view>

// The keys of settings.xml, one table per kind (Boolean, integer, text), each in the order of the file.
// Code names a setting by its enumerator, so a misspelt key or a key asked as the wrong kind does not
// compile; the spelling and the default live in the table row of that enumerator and nowhere else.

enum class BoolSetting : quint8 {
    // Each enumerator's value is its row in kBoolSettings: adding one needs a row at the same
    // position and the count of 21 in its static_assert raised, or the build stops.
    AreaHintDisabled,
    CaptureToggle,
    UploadToggle,
    LowerSize,
    CopyLinkToClipboard,
    OpenLinkInBrowser,
    CloseWhenQueueEmpty,
    SelectOnPrimaryScreen,
    CheckForNewVersion,
    KeepHistory,
    CapturesInDataFolder,
    CapturesInCustomFolder,
    LoggedIn,
    Autorun,
    MinimizeToTray,
    KeyboardApplet,
    HotKeySelectFiles,
    HotKeyCaptureArea,
    HotKeyPickWindow,
    HotKeyActiveWindow,
    HotKeyPaste,
};

// Each value is its row in kIntSettings; the count of 11 is checked below.
enum class IntSetting : quint8 {
    MainWindowX,
    MainWindowY,
    UploadSize,
    UploadQuality,
    SizeLimit,
    AlbumPrivacy,
    HotKeySelectFilesKey,
    HotKeyCaptureAreaKey,
    HotKeyPickWindowKey,
    HotKeyActiveWindowKey,
    HotKeyPasteKey,
};

// The modifier entries list PickWindow before SelectFiles, unlike the Boolean and integer hot-key
// keys; the rows of kStringSettings follow this order, not the others'.
enum class StringSetting : quint8 {
    AccessToken,
    AccessTokenSecret,
    NamePattern,
    CustomFolder,
    Background,
    LastAccountName,
    LastAlbum,
    LastAlbumId,
    VisualStyle,
    HotKeyPickWindowModifiers,
    HotKeySelectFilesModifiers,
    HotKeyCaptureAreaModifiers,
    HotKeyActiveWindowModifiers,
    HotKeyPasteModifiers,
};

// One row of a key table: the setting, its spelling in settings.xml and its value when the file has none.
template <typename Key, typename Value> struct SettingSpec {
    Key key;
    // The item tag name in the file, compared case-sensitively by spellingsUnique.
    const char *spelling;
    // What the store holds before a file is read, and keeps for any item the file lacks.
    Value defaultValue;
};

inline constexpr SettingSpec<BoolSetting, bool> kBoolSettings[] = {
    {BoolSetting::AreaHintDisabled, "mainHintDisabled", false},
    {BoolSetting::CaptureToggle, "mainCapture", false},
    {BoolSetting::UploadToggle, "mainUpload", true},
    {BoolSetting::LowerSize, "sLowerSize", true},
    {BoolSetting::CopyLinkToClipboard, "settingsCopyClip", false},
    {BoolSetting::OpenLinkInBrowser, "settingsLaunch", false},
    {BoolSetting::CloseWhenQueueEmpty, "settingsCloseApp", false},
    {BoolSetting::SelectOnPrimaryScreen, "settingsUsePrimary", false},
    {BoolSetting::CheckForNewVersion, "settingsCheckNewV", true},
    {BoolSetting::KeepHistory, "settingsEnableLog", true},
    {BoolSetting::CapturesInDataFolder, "sAppData", true},
    {BoolSetting::CapturesInCustomFolder, "sUseFolder", false},
    {BoolSetting::LoggedIn, "sAuth", false},
    {BoolSetting::Autorun, "sAutorun", false},
    {BoolSetting::MinimizeToTray, "sMinimizeTray", false},
    {BoolSetting::KeyboardApplet, "sG15", false},
    {BoolSetting::HotKeySelectFiles, "HotKeyFiles", false},
    {BoolSetting::HotKeyCaptureArea, "HotKeyCapture", false},
    {BoolSetting::HotKeyPickWindow, "HotKeyAero", false},
    {BoolSetting::HotKeyActiveWindow, "HotKeyActive", true},
    {BoolSetting::HotKeyPaste, "HotKeyClipboard", false},
};

inline constexpr SettingSpec<IntSetting, qint32> kIntSettings[] = {
    {IntSetting::MainWindowX, "mainFormX", 300},
    {IntSetting::MainWindowY, "mainFormY", 300},
    {IntSetting::UploadSize, "sSize", 0},
    {IntSetting::UploadQuality, "sQuality", 0},
    {IntSetting::SizeLimit, "sSizeLimit", 3},
    {IntSetting::AlbumPrivacy, "sPrivacy", 1},
    {IntSetting::HotKeySelectFilesKey, "HotKeyFilesKEY", 0},
    {IntSetting::HotKeyCaptureAreaKey, "HotKeyCaptureKEY", 0},
    {IntSetting::HotKeyPickWindowKey, "HotKeyAeroKEY", 0},
    {IntSetting::HotKeyActiveWindowKey, "HotKeyActiveKEY", 10},
    {IntSetting::HotKeyPasteKey, "HotKeyClipboardKEY", 0},
};

// The defaults are UTF-8.
inline constexpr SettingSpec<StringSetting, const char *> kStringSettings[] = {
    {StringSetting::AccessToken, "sUsername", ""},
    {StringSetting::AccessTokenSecret, "sPassword", ""},
    {StringSetting::NamePattern, "sNameBox", "$date ~ capture"},
    {StringSetting::CustomFolder, "sCustomFolder", ""},
    {StringSetting::Background, "sBackground", "Default Imgur.png"},
    {StringSetting::LastAccountName, "sLastAccountName", "-"},
    {StringSetting::LastAlbum, "sLastAlbum", ""},
    {StringSetting::LastAlbumId, "sLastAlbumHash", ""},
    {StringSetting::VisualStyle, "sVisualStyle", "Turquoise Gray"},
    {StringSetting::HotKeyPickWindowModifiers, "HotKeyAeroMOD", ""},
    {StringSetting::HotKeySelectFilesModifiers, "HotKeyFilesMOD", ""},
    {StringSetting::HotKeyCaptureAreaModifiers, "HotKeyCaptureMOD", ""},
    {StringSetting::HotKeyActiveWindowModifiers, "HotKeyActiveMOD", "ALT"},
    {StringSetting::HotKeyPasteModifiers, "HotKeyClipboardMOD", ""},
};

// The row of a key; the tables are indexed by their enumerators.
constexpr std::size_t settingIndex(BoolSetting key) {
    // The underlying quint8 value, e.g. BoolSetting::LowerSize gives 3, the row spelled
    // "sLowerSize".
    return std::size_t(key);
}
constexpr std::size_t settingIndex(IntSetting key) {
    return std::size_t(key);
}
constexpr std::size_t settingIndex(StringSetting key) {
    return std::size_t(key);
}

constexpr const auto &settingSpec(BoolSetting key) {
    // No bounds check is needed: the asserted table sizes equal the enumerator counts, so every
    // enumerator indexes inside its table.
    return kBoolSettings[settingIndex(key)];
}
constexpr const auto &settingSpec(IntSetting key) {
    return kIntSettings[settingIndex(key)];
}
constexpr const auto &settingSpec(StringSetting key) {
    return kStringSettings[settingIndex(key)];
}

namespace settingkeys_detail {

// Row i names enumerator i, and no spelling is used twice (also across the tables).
template <typename Table> constexpr bool rowsInEnumOrder(const Table &table) {
    // Swapping two rows makes the first of them fail this test, and the static_assert stops the
    // build.
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (settingIndex(table[i].key) != i)
            return false;
    }
    return true;
}

constexpr bool spellingsUnique() {
    // 21 + 11 + 14 = 46 slots, one per row of the three tables.
    std::string_view all[std::size(kBoolSettings) + std::size(kIntSettings) + std::size(kStringSettings)];
    std::size_t n = 0;
    for (const auto &row : kBoolSettings)
        all[n++] = row.spelling;
    for (const auto &row : kIntSettings)
        all[n++] = row.spelling;
    for (const auto &row : kStringSettings)
        all[n++] = row.spelling;
    // Each pair is compared once (j starts past i); at 46 entries the quadratic scan stays small
    // enough for constant evaluation.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (all[i] == all[j])
                return false;
        }
    }
    return true;
}

} // namespace settingkeys_detail

// The sizes are written out so that an enumerator added without a row, or a row without an
// enumerator, fails to compile.
static_assert(settingkeys_detail::rowsInEnumOrder(kBoolSettings) && std::size(kBoolSettings) == 21);
static_assert(settingkeys_detail::rowsInEnumOrder(kIntSettings) && std::size(kIntSettings) == 11);
static_assert(settingkeys_detail::rowsInEnumOrder(kStringSettings) && std::size(kStringSettings) == 14);
// Keeps two settings, even of different kinds, from sharing one tag, which the reader could not
// tell apart.
static_assert(settingkeys_detail::spellingsUnique());
