#pragma once

#include "settings/SettingKeys.h"

#include <QString>

class SettingsStore;

// The five global hot-keys as settings.xml keeps them, in the settings window's order: select files, capture
// area, pick window, capture active window, paste. Every reader and writer of a hot-key's settings goes
// through this pair.
struct StoredHotKey {
    static constexpr int kCount = 5;

    bool enabled = false;
    QString modifiers; // "CTRLALT", as HotKeyCombination::fromSettings() reads it
    qint32 keyIndex = 0;

    friend bool operator==(const StoredHotKey &, const StoredHotKey &) = default;
};

// index 0 to 4.
StoredHotKey readHotKey(const SettingsStore &settings, int index);
void writeHotKey(SettingsStore &settings, int index, const StoredHotKey &hotKey);

// The spelling of the hot-key's enabled flag ("HotKeyFiles"); its combination's keys add "MOD" and "KEY".
QString hotKeySpelling(int index);
