#include "desktop/GlobalHotKeys.h"
#include "desktop/HotKeyCombination.h"
#include "settings/HotKeySettings.h"
#include "settings/SettingsStore.h"

#include <QSet>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct CaptionCase {
    const char *modifiers;
    int keyIndex;
    const char *caption;
};

TEST(HotKeyCombination, CaptionNamesModifiersInFixedOrderBeforeTheKey) {
    const CaptionCase cases[] = {
        {"", 0, " F1"},
        {"ALT", 10, "[Alt] F11"},
        {"CTRLSHIFT", 22, "[Ctrl+Shift] A"},
        {"CTRLALTWINDOWS", 58, "[Ctrl+Alt+W] Print"},
        {"WINDOWSCTRL", 58, "[Ctrl+W] Print"},
        {"SHIFTWINDOWS", 48, "[Shift+W] NumPad 0"},
        {"CTRLALTSHIFT", 79, "[Ctrl+Alt+Shift] Mouse Left"},
        {"", 95, " F24"},
        {"alt", 10, " F11"}, // the names are read with exact case
        {"ALT", 96, "Not Set"},
        {"", -1, "Not Set"},
    };
    for (const CaptionCase &c : cases) {
        EXPECT_EQ(hotKeyCaption(c.modifiers, c.keyIndex), QString::fromUtf8(c.caption))
            << c.modifiers << " " << c.keyIndex;
    }
}

TEST(HotKeyCombination, ModifierStringIsReadAnywhereAndWrittenInFixedOrder) {
    const HotKeyCombination handEdited = HotKeyCombination::fromSettings("ALTCTRL", 3);
    EXPECT_TRUE(handEdited.ctrl);
    EXPECT_TRUE(handEdited.alt);
    EXPECT_FALSE(handEdited.shift);
    EXPECT_FALSE(handEdited.windows);
    EXPECT_EQ(handEdited.keyIndex, 3);
    EXPECT_EQ(handEdited.modifierString(), "CTRLALT");

    EXPECT_EQ(HotKeyCombination::fromSettings("WINDOWSSHIFTALTCTRL", 0).modifierString(),
              "CTRLALTSHIFTWINDOWS");
    EXPECT_EQ(HotKeyCombination::fromSettings("xWINDOWSx", 0).modifierString(), "WINDOWS");
    EXPECT_EQ(HotKeyCombination::fromSettings("Ctrl+Alt", 0).modifierString(), "");
    EXPECT_FALSE(HotKeyCombination::fromSettings("", 0).hasModifier());
}

struct KeyCase {
    int index;
    const char *entry;
    const char *displayName;
    quint32 keysym;
    quint8 mouseButton;
    quint16 virtualKey;
};

TEST(HotKeyCombination, KeyListEntriesAtTheEdgesOfEachRange) {
    const KeyCase cases[] = {
        {0, "F1", "F1", 0xffbe, 0, 112},
        {11, "F12", "F12", 0xffc9, 0, 123},
        {12, "0", "0", '0', 0, 48},
        {21, "9", "9", '9', 0, 57},
        {22, "A", "A", 'a', 0, 65},
        {47, "Z", "Z", 'z', 0, 90},
        {48, "NUMPAD 0", "NumPad 0", 0xffb0, 0, 96},
        {57, "NUMPAD 9", "NumPad 9", 0xffb9, 0, 105},
        {58, "PRINT SCREEN", "Print", 0xff61, 0, 44},
        {61, "PAGE UP", "Page Up", 0xff55, 0, 33},
        {74, "/", "/", 0xffaf, 0, 111},
        {78, ".", ".", 0xffae, 0, 110},
        {79, "MOUSE LEFT CLICK", "Mouse Left", 0, 1, 1},
        {80, "MOUSE RIGHT CLICK", "Mouse Right", 0, 3, 2},
        {81, "MOUSE MIDDLE CLICK", "Mouse Middle", 0, 2, 4},
        {82, "SCROLL LOCK", "Scroll Lock", 0xff14, 0, 145},
        {83, "MEDIA PLAY", "Media Play", 0x1008ff14, 0, 250},
        {84, "F13", "F13", 0xffca, 0, 124},
        {95, "F24", "F24", 0xffd5, 0, 135},
    };
    ASSERT_EQ(HotKeyCombination::keys().size(), 96u);
    for (const KeyCase &c : cases) {
        const HotKeyKey *key = HotKeyCombination::keyAt(c.index);
        ASSERT_NE(key, nullptr) << c.index;
        EXPECT_EQ(key->entry, QString::fromUtf8(c.entry)) << c.index;
        EXPECT_EQ(key->displayName, QString::fromUtf8(c.displayName)) << c.index;
        EXPECT_EQ(key->keysym, c.keysym) << c.index;
        EXPECT_EQ(key->mouseButton, c.mouseButton) << c.index;
        EXPECT_EQ(key->virtualKey, c.virtualKey) << c.index;
    }
    EXPECT_EQ(HotKeyCombination::keyAt(96), nullptr);
    EXPECT_EQ(HotKeyCombination::keyAt(-1), nullptr);
    EXPECT_EQ(HotKeyCombination::fromSettings("ALT", 200).key(), nullptr);
}

// Every entry names one key: a chooser line shown twice or two entries grabbing one key would be a slip.
TEST(HotKeyCombination, EveryEntryIsDistinctAndNamesAKeyOrAButton) {
    QSet<QString> entries;
    QSet<quint32> keysyms;
    QSet<quint16> virtualKeys;
    for (const HotKeyKey &key : HotKeyCombination::keys()) {
        entries.insert(key.entry);
        virtualKeys.insert(key.virtualKey);
        EXPECT_NE(key.keysym == 0, key.mouseButton == 0) << key.entry.toStdString();
        if (key.keysym)
            keysyms.insert(key.keysym);
        EXPECT_FALSE(key.displayName.isEmpty());
    }
    EXPECT_EQ(entries.size(), 96);
    EXPECT_EQ(keysyms.size(), 93);
    EXPECT_EQ(virtualKeys.size(), 96);
}

// Each hot-key's flag, modifiers and key are read and written together, and only its own.
TEST(StoredHotKeys, ReadAndWriteTheThreeSettingsOfEachHotKey) {
    SettingsStore store;
    const QStringList names = {"HotKeyFiles", "HotKeyCapture", "HotKeyAero", "HotKeyActive",
                               "HotKeyClipboard"};
    for (int i = 0; i < StoredHotKey::kCount; ++i)
        EXPECT_EQ(hotKeySpelling(i), names[i]);

    EXPECT_EQ(readHotKey(store, 3), (StoredHotKey{true, "ALT", 10}));
    EXPECT_EQ(readHotKey(store, 0), (StoredHotKey{false, "", 0}));

    const QByteArray before = store.settingsFileBytes();
    writeHotKey(store, 1, {true, "ALTCTRL", 95}); // a hand-edited order is kept as it is
    const StoredHotKey capture = readHotKey(store, 1);
    EXPECT_EQ(capture, (StoredHotKey{true, "ALTCTRL", 95}));
    EXPECT_EQ(HotKeyCombination::fromSettings(capture.modifiers, capture.keyIndex).caption(),
              "[Ctrl+Alt] F24");
    QByteArray expected = before;
    expected.replace("<HotKeyCapture>0<", "<HotKeyCapture>1<")
        .replace("<HotKeyCaptureMOD><", "<HotKeyCaptureMOD>ALTCTRL<")
        .replace("<HotKeyCaptureKEY>0<", "<HotKeyCaptureKEY>95<");
    EXPECT_EQ(store.settingsFileBytes(), expected); // the other hot-keys stay
}

TEST(GlobalHotKeys, WithoutAnX11DisplayNothingRegisters) {
    GlobalHotKeys hotKeys;
    EXPECT_FALSE(hotKeys.registerHotKey(1, "ALT", 10));
    EXPECT_FALSE(hotKeys.isRegistered(1));
    hotKeys.unregisterHotKey(1);
}

} // namespace
