// Models a hot-key's modifiers and key, the key list it is chosen from, and their spelling in settings.xml.
#pragma once

#include <QString>
#include <span>

// One entry of the hot-key key list. The list's index is what settings.xml stores; what is registered with
// the X server is the keysym, or the pointer button for the three mouse entries.
struct HotKeyKey {
    QString entry;       // the chooser's text, "F1", "NUMPAD 0", "MOUSE LEFT CLICK"
    QString displayName; // the hot-key button's text, "F1", "NumPad 0", "Mouse Left"
    quint32 keysym = 0;  // 0 for a mouse entry
    quint8 mouseButton = 0;
    quint16 virtualKey = 0; // the key's code on the platform the key list comes from; kept as documentation
};

// A hot-key's key combination: the four modifiers and the index of its key in the key list. settings.xml
// keeps the modifiers as one string ("CTRLALT") and the key as its index.
class HotKeyCombination {
public:
    static constexpr int kKeyCount = 96;

    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool windows = false;
    int keyIndex = 0;

    // The whole key list, in the chooser's order.
    static std::span<const HotKeyKey> keys();
    // The entry at index, or nullptr outside the list (a hand-edited settings.xml).
    static const HotKeyKey *keyAt(int index);

    // Reads the modifier names "CTRL", "ALT", "SHIFT", "WINDOWS" wherever they occur, with exact case.
    static HotKeyCombination fromSettings(const QString &modifiers, int keyIndex);
    // The modifier names of the set flags in the order CTRL, ALT, SHIFT, WINDOWS; empty for none.
    QString modifierString() const;
    const HotKeyKey *key() const { return keyAt(keyIndex); }
    bool hasModifier() const { return ctrl || alt || shift || windows; }

    // The hot-key button's text: "[Alt] F11", "[Ctrl+Alt+W] Print", " F1" without modifiers, and "Not Set"
    // when the key index lies outside the list.
    QString caption() const;

    friend bool operator==(const HotKeyCombination &, const HotKeyCombination &) = default;
};

// The button text of a hot-key as settings.xml keeps it: hotKeyCaption("ALT", 10) is "[Alt] F11".
inline QString hotKeyCaption(const QString &modifiers, int keyIndex) {
    return HotKeyCombination::fromSettings(modifiers, keyIndex).caption();
}
