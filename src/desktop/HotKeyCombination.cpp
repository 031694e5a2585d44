/*
 * Builds the fixed list of keys a hot-key may use and converts combinations to and from the
 * settings form and a caption. Settings keep a key as its index in this list, so keys() builds it
 * once in a set order, and keyAt, key() and GlobalHotKeys all find entries by that index.
 */
#include "desktop/HotKeyCombination.h"

#include <array>

namespace {

// X keysyms (X11/keysymdef.h, X11/XF86keysym.h).
constexpr quint32 kKeysymF1 = 0xffbe;
constexpr quint32 kKeysymF13 = 0xffca;
constexpr quint32 kKeysymKeypad0 = 0xffb0;

constexpr quint8 kLeftButton = 1;
constexpr quint8 kMiddleButton = 2;
constexpr quint8 kRightButton = 3;

// The add calls below fill 96 slots in order; in debug builds Q_ASSERT checks that this ends
// exactly at kKeyCount.
std::array<HotKeyKey, HotKeyCombination::kKeyCount> makeKeyList() {
    std::array<HotKeyKey, HotKeyCombination::kKeyCount> keys;
    auto it = keys.begin();
    // The arguments come as entry, display name, keysym, virtualKey and mouse button, while the
    // HotKeyKey initializer takes the mouse button before virtualKey.
    auto add = [&it](const QString &entry, const QString &displayName, quint32 keysym, quint16 virtualKey,
                     quint8 mouseButton = 0) {
        *it++ = HotKeyKey{entry, displayName, keysym, mouseButton, virtualKey};
    };
    // F1 gets keysym 0xffbe and virtual key 112; F12 gets 0xffbe + 11 and 123.
    for (int n = 1; n <= 12; ++n)
        add(QStringLiteral("F%1").arg(n), QStringLiteral("F%1").arg(n), kKeysymF1 + n - 1, quint16(111 + n));
    for (char digit = '0'; digit <= '9'; ++digit)
        add(QString(QChar(digit)), QString(QChar(digit)), quint32(digit), quint16(digit));
    // Letter keysyms are the lower-case Latin-1 codes ('A' gives 0x61), while the entry and
    // display name stay upper case.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        add(QString(QChar(letter)), QString(QChar(letter)), quint32(letter - 'A' + 'a'), quint16(letter));
    for (int digit = 0; digit <= 9; ++digit)
        add(QStringLiteral("NUMPAD %1").arg(digit), QStringLiteral("NumPad %1").arg(digit),
            kKeysymKeypad0 + digit, quint16(96 + digit));
    add("PRINT SCREEN", "Print", 0xff61, 44);
    add("BACKSPACE", "Backspace", 0xff08, 8);
    add("ENTER", "Enter", 0xff0d, 13);
    add("PAGE UP", "Page Up", 0xff55, 33);
    add("PAGE DOWN", "Page Down", 0xff56, 34);
    add("ARROW LEFT", "Left", 0xff51, 37);
    add("ARROW UP", "Up", 0xff52, 38);
    add("ARROW RIGHT", "Right", 0xff53, 39);
    add("ARROW DOWN", "Down", 0xff54, 40);
    add("ESCAPE", "Escape", 0xff1b, 27);
    add("HOME", "Home", 0xff50, 36);
    add("END", "End", 0xff57, 35);
    add("INSERT", "Insert", 0xff63, 45);
    add("DELETE", "Delete", 0xffff, 46);
    add("TAB", "Tab", 0xff09, 9);
    add("PAUSE", "Pause", 0xff13, 19);
    add("/", "/", 0xffaf, 111);
    add("*", "*", 0xffaa, 106);
    add("-", "-", 0xffad, 109);
    add("+", "+", 0xffab, 107);
    add(".", ".", 0xffae, 110);
    // Mouse entries have keysym 0 and a non-zero button, which is what marks an entry as a mouse
    // button in GlobalHotKeys; X numbers the middle button 2 and the right 3.
    add("MOUSE LEFT CLICK", "Mouse Left", 0, 1, kLeftButton);
    add("MOUSE RIGHT CLICK", "Mouse Right", 0, 2, kRightButton);
    add("MOUSE MIDDLE CLICK", "Mouse Middle", 0, 4, kMiddleButton);
    add("SCROLL LOCK", "Scroll Lock", 0xff14, 145);
    add("MEDIA PLAY", "Media Play", 0x1008ff14, 250);
    // F13 to F24 come last: since settings store indices, an entry inserted before the end would
    // shift every index after it.
    for (int n = 13; n <= 24; ++n)
        add(QStringLiteral("F%1").arg(n), QStringLiteral("F%1").arg(n), kKeysymF13 + n - 13,
            quint16(111 + n));
    Q_ASSERT(it == keys.end());
    return keys;
}

} // namespace

// The list is built on the first call only; a function-local static is initialized once.
std::span<const HotKeyKey> HotKeyCombination::keys() {
    static const std::array<HotKeyKey, kKeyCount> list = makeKeyList();
    return list;
}

// Out-of-range indices, negative ones included, give null, which GlobalHotKeys reports as
// UnknownKey.
const HotKeyKey *HotKeyCombination::keyAt(int index) {
    return index >= 0 && index < kKeyCount ? &keys()[size_t(index)] : nullptr;
}

// Each modifier is found by substring, so order and other text do not matter: "SHIFTCTRL" sets
// ctrl and shift.
HotKeyCombination HotKeyCombination::fromSettings(const QString &modifiers, int keyIndex) {
    HotKeyCombination combination;
    combination.ctrl = modifiers.contains(QLatin1String("CTRL"));
    combination.alt = modifiers.contains(QLatin1String("ALT"));
    combination.shift = modifiers.contains(QLatin1String("SHIFT"));
    combination.windows = modifiers.contains(QLatin1String("WINDOWS"));
    combination.keyIndex = keyIndex;
    return combination;
}

// Written in the order CTRL, ALT, SHIFT, WINDOWS, which fromSettings reads back to the same flags.
QString HotKeyCombination::modifierString() const {
    QString text;
    if (ctrl)
        text += QLatin1String("CTRL");
    if (alt)
        text += QLatin1String("ALT");
    if (shift)
        text += QLatin1String("SHIFT");
    if (windows)
        text += QLatin1String("WINDOWS");
    return text;
}

// Ctrl and Alt with key A give "[Ctrl+Alt] A"; Ctrl and the Windows key give "[Ctrl+W] A", since
// "W" takes no plus; with no modifier the caption is " A", leading space included.
QString HotKeyCombination::caption() const {
    const HotKeyKey *k = key();
    if (!k)
        return QStringLiteral("Not Set");
    QString modifierPart;
    if (ctrl)
        modifierPart += QLatin1String("Ctrl+");
    if (alt)
        modifierPart += QLatin1String("Alt+");
    if (shift)
        modifierPart += QLatin1String("Shift+");
    if (windows)
        modifierPart += QLatin1String("W");
    if (modifierPart.endsWith(QLatin1Char('+')))
        modifierPart.chop(1);
    if (!modifierPart.isEmpty())
        modifierPart = QLatin1Char('[') + modifierPart + QLatin1Char(']');
    return modifierPart + QLatin1Char(' ') + k->displayName;
}
