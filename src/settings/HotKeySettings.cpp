#include "settings/HotKeySettings.h"

#include "settings/SettingsStore.h"

#include <array>

namespace {

struct HotKeyKeys {
    BoolSetting enabled;
    StringSetting modifiers;
    IntSetting key;
};

constexpr std::array<HotKeyKeys, StoredHotKey::kCount> kHotKeyKeys = {{
    {BoolSetting::HotKeySelectFiles, StringSetting::HotKeySelectFilesModifiers,
     IntSetting::HotKeySelectFilesKey},
    {BoolSetting::HotKeyCaptureArea, StringSetting::HotKeyCaptureAreaModifiers,
     IntSetting::HotKeyCaptureAreaKey},
    {BoolSetting::HotKeyPickWindow, StringSetting::HotKeyPickWindowModifiers,
     IntSetting::HotKeyPickWindowKey},
    {BoolSetting::HotKeyActiveWindow, StringSetting::HotKeyActiveWindowModifiers,
     IntSetting::HotKeyActiveWindowKey},
    {BoolSetting::HotKeyPaste, StringSetting::HotKeyPasteModifiers, IntSetting::HotKeyPasteKey},
}};

const HotKeyKeys &keysOf(int index) {
    Q_ASSERT(index >= 0 && index < StoredHotKey::kCount);
    return kHotKeyKeys[std::size_t(index)];
}

} // namespace

StoredHotKey readHotKey(const SettingsStore &settings, int index) {
    const HotKeyKeys &keys = keysOf(index);
    return {settings.value(keys.enabled), settings.value(keys.modifiers), settings.value(keys.key)};
}

void writeHotKey(SettingsStore &settings, int index, const StoredHotKey &hotKey) {
    const HotKeyKeys &keys = keysOf(index);
    settings.setValue(keys.enabled, hotKey.enabled);
    settings.setValue(keys.modifiers, hotKey.modifiers);
    settings.setValue(keys.key, hotKey.keyIndex);
}

QString hotKeySpelling(int index) {
    return QString::fromLatin1(settingSpec(keysOf(index).enabled).spelling);
}
