// Applies what the stored settings do outside their window: hot-keys, style, background, captures folder.
#pragma once

#include "settings/HotKeySettings.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class GlobalHotKeys;
class Prompter;
class SettingsStore;

// What the stored settings do outside the settings window: the global hot-keys registered, the visual style,
// the main window's background picture, the captures folder and the keyboard applet. The program applies the
// store at start without building the settings window; the window's controls, once it is built, change the
// same things through the same calls.
class SettingsEffects {
public:
    static constexpr int kHotKeyCount = StoredHotKey::kCount;

    // What the effects need from the rest of the program.
    struct Environment {
        QString dataFolder;    // ends in "/"
        QString appDataFolder; // the user's application-data folder, ending in "/"; the earlier version's
                               // lives there
        bool extraInstance = false;
        std::array<quint16, kHotKeyCount> hotKeyIds{}; // 0: the hot-key cannot be registered
    };

    SettingsEffects(SettingsStore &settings, Prompter &prompter, GlobalHotKeys *hotKeys,
                    Environment environment);
    // Gives the hot-keys still registered back to the system.
    ~SettingsEffects();
    SettingsEffects(const SettingsEffects &) = delete;
    SettingsEffects &operator=(const SettingsEffects &) = delete;

    // Applies the store, in this order: starts the keyboard applet when "sG15" is on, registers the enabled
    // hot-keys (an extra instance none, so it never takes the first instance's keys), applies the stored
    // style, derives the captures folder and shows the stored background picture.
    void applyStored();

    const Environment &environment() const { return m_environment; }

    // Hot-key index 0 to 4 in the order of the settings window.
    bool hotKeyEnabled(int index) const;
    // Registers the stored combination of the hot-key; on failure says "Error setting hot-key" with the
    // combination and the reason, and gives false.
    bool enableHotKey(int index);
    void disableHotKey(int index);
    // Writes the five enabled flags into the store as the hot-keys are registered now (what closing the
    // settings window keeps); an extra instance leaves them as they are.
    void storeHotKeyFlags();
    // The caption of the hot-key's button from its stored combination.
    QString hotKeyCaption(int index) const;

    // The captures folder the choices give, ending in "/", or empty.
    QString capturesFolder(bool appData, const QString &customFolder) const;
    void deriveCapturesFolder(bool appData, const QString &customFolder);

    // The pictures offered as backgrounds, in list order.
    QStringList backgroundNames() const;
    // The listed picture the store names as the background, or empty.
    QString storedBackground() const;
    // Shows the named picture of the Backgrounds folder in the main window; a picture that cannot be shown
    // is reported.
    void showBackground(const QString &name);
    void applyStyle(const QString &name);
    void switchKeyboardApplet(bool on);

    // The entry of names that stored names without regard to case (the first one), or empty.
    static QString matchingName(const QStringList &names, const QString &stored);

    // Hooks into the rest of the program; each may be left unset.
    std::function<void(const QString &folder)> capturesFolderChanged;
    // Shows a picture file of the Backgrounds folder in the main window; the loader's error text on failure.
    std::function<QString(const QString &path)> showBackgroundPicture;
    std::function<void(bool enabled)> keyboardAppletChanged;

private:
    // Why registering under id failed, in words.
    QString hotKeyFailure(quint16 id) const;

    SettingsStore &m_settings;
    Prompter &m_prompter;
    GlobalHotKeys *m_hotKeys;
    const Environment m_environment;
};
