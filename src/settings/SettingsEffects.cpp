/*
 * Turns the stored settings into their effects on the running program: registering global
 * hot-keys, applying the visual style, reporting the captures folder and keyboard-applet state
 * through optional hooks, and showing the background picture. A hot-key index selects an id from
 * Environment::hotKeyIds; an id of 0 or an absent GlobalHotKeys means the key is never registered.
 * Values are read from SettingsStore, which is written back only by storeHotKeyFlags and by the
 * background fallback. The destructor unregisters whatever is still registered.
 */
#include "settings/SettingsEffects.h"

#include "desktop/GlobalHotKeys.h"
#include "desktop/HotKeyCombination.h"
#include "platform/Prompter.h"
#include "platform/VisualStyles.h"
#include "settings/BackgroundPictures.h"
#include "settings/HotKeySettings.h"
#include "settings/SettingsStore.h"

namespace {

// Adds a trailing '/' unless the text is empty or already has one: "/home/u/pics" becomes
// "/home/u/pics/", while an empty custom folder stays empty.
QString withSlash(const QString &folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

SettingsEffects::SettingsEffects(SettingsStore &settings, Prompter &prompter, GlobalHotKeys *hotKeys,
                                 Environment environment)
    : m_settings(settings), m_prompter(prompter), m_hotKeys(hotKeys), m_environment(std::move(environment)) {}

SettingsEffects::~SettingsEffects() {
    // disableHotKey skips keys that are not registered, so every index can be passed.
    for (int i = 0; i < kHotKeyCount; ++i)
        disableHotKey(i);
}

void SettingsEffects::applyStored() {
    if (m_settings.value(BoolSetting::KeyboardApplet))
        switchKeyboardApplet(true);
    // The stored enabled flags are left untouched here; storeHotKeyFlags likewise skips an extra
    // instance.
    if (!m_environment.extraInstance) {
        for (int i = 0; i < kHotKeyCount; ++i) {
            if (readHotKey(m_settings, i).enabled)
                enableHotKey(i);
        }
    }
    // Matching ignores case and yields the listed spelling; a stored name that no installed style
    // matches leaves the style as it is.
    const QString style = matchingName(visualstyles::names(), m_settings.value(StringSetting::VisualStyle));
    if (!style.isEmpty())
        applyStyle(style);
    // Runs on every start, even with no hook set, in which case it does nothing.
    deriveCapturesFolder(m_settings.value(BoolSetting::CapturesInDataFolder),
                         m_settings.value(StringSetting::CustomFolder));
    const QString background = storedBackground();
    if (!background.isEmpty())
        showBackground(background);
}

// ---------------------------------------------------------------------------------------------------------
// Hot-keys

bool SettingsEffects::hotKeyEnabled(int index) const {
    // Asks the hot-key registry rather than the stored flag, so the answer reflects what is
    // registered now; the index must be 0 to kHotKeyCount-1, as the array is indexed unchecked.
    const quint16 id = m_environment.hotKeyIds[index];
    return m_hotKeys && id != 0 && m_hotKeys->isRegistered(id);
}

bool SettingsEffects::enableHotKey(int index) {
    const quint16 id = m_environment.hotKeyIds[index];
    const StoredHotKey stored = readHotKey(m_settings, index);
    // Short-circuiting means registerHotKey is called only with a nonzero id and an existing
    // GlobalHotKeys.
    const bool registered =
        m_hotKeys && id != 0 && m_hotKeys->registerHotKey(id, stored.modifiers, stored.keyIndex);
    if (!registered)
        m_prompter.message(QStringLiteral("Error setting hot-key %1: %2.")
                               .arg(hotKeyCaption(index).trimmed(), hotKeyFailure(id)));
    return registered;
}

QString SettingsEffects::hotKeyFailure(quint16 id) const {
    // The id is checked before the registry, so a key without an id is explained that way even
    // when no GlobalHotKeys exists.
    if (id == 0)
        return QStringLiteral("an extra instance takes no hot-keys");
    if (!m_hotKeys)
        return GlobalHotKeys::failureText(GlobalHotKeys::Failure::NoDisplay);
    return GlobalHotKeys::failureText(m_hotKeys->lastFailure());
}

void SettingsEffects::disableHotKey(int index) {
    const quint16 id = m_environment.hotKeyIds[index];
    if (m_hotKeys && id != 0 && m_hotKeys->isRegistered(id))
        m_hotKeys->unregisterHotKey(id);
}

void SettingsEffects::storeHotKeyFlags() {
    // An extra instance registers none of them: the flags are the first instance's.
    if (m_environment.extraInstance)
        return;
    for (int i = 0; i < kHotKeyCount; ++i) {
        // Read, change and write back keeps the stored combination; only the enabled flag follows
        // the registry.
        StoredHotKey stored = readHotKey(m_settings, i);
        stored.enabled = hotKeyEnabled(i);
        writeHotKey(m_settings, i, stored);
    }
}

QString SettingsEffects::hotKeyCaption(int index) const {
    const StoredHotKey stored = readHotKey(m_settings, index);
    return HotKeyCombination::fromSettings(stored.modifiers, stored.keyIndex).caption();
}

// ---------------------------------------------------------------------------------------------------------
// Captures folder, background, style, keyboard applet

QString SettingsEffects::capturesFolder(bool appData, const QString &customFolder) const {
    // The data folder takes precedence: with dataFolder "/home/u/app/" the result is
    // "/home/u/app/Captures/", whatever the custom folder holds.
    if (appData)
        return m_environment.dataFolder + QStringLiteral("Captures/");
    return withSlash(customFolder);
}

void SettingsEffects::deriveCapturesFolder(bool appData, const QString &customFolder) {
    if (capturesFolderChanged)
        capturesFolderChanged(capturesFolder(appData, customFolder));
}

QStringList SettingsEffects::backgroundNames() const {
    return backgroundPictures(m_environment.dataFolder + QStringLiteral("Backgrounds/"));
}

QString SettingsEffects::storedBackground() const {
    return matchingName(backgroundNames(), m_settings.value(StringSetting::Background));
}

// A picture that cannot be shown is named with the reason once: the choice goes back to the stock picture,
// so the next start does not say it again.
void SettingsEffects::showBackground(const QString &name) {
    const QString path = backgroundPath(m_environment.dataFolder, name);
    // An empty path or an unset hook shows nothing and reports nothing.
    if (path.isEmpty() || !showBackgroundPicture)
        return;
    const QString error = showBackgroundPicture(path);
    if (error.isEmpty())
        return;
    const QString stock = kStockBackground.toString();
    const QString stockPath = backgroundPath(m_environment.dataFolder, stock);
    QString text = QStringLiteral("The background picture %1 cannot be shown: %2.").arg(path, error);
    // Falls back only when the failed picture is not the stock one (compared without regard to
    // case) and the stock picture has a path; otherwise the message omits the fallback sentence.
    const bool fallBack = name.compare(stock, Qt::CaseInsensitive) != 0 && !stockPath.isEmpty();
    if (fallBack)
        text += QStringLiteral(" The stock picture is shown instead.");
    m_prompter.message(text, Prompter::Icon::Error);
    // The stored choice changes only when the stock picture actually appears; the store is changed
    // in memory, not saved here.
    if (fallBack && showBackgroundPicture(stockPath).isEmpty())
        m_settings.setValue(StringSetting::Background, stock);
}

void SettingsEffects::applyStyle(const QString &name) {
    visualstyles::apply(name);
}

void SettingsEffects::switchKeyboardApplet(bool on) {
    if (keyboardAppletChanged)
        keyboardAppletChanged(on);
}

QString SettingsEffects::matchingName(const QStringList &names, const QString &stored) {
    // An empty stored name matches nothing, even an empty entry in names; otherwise the first
    // case-insensitive match wins.
    if (stored.isEmpty())
        return {};
    for (const QString &name : names) {
        if (name.compare(stored, Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}
