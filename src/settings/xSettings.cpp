#include "xSettings.h"

#include "AtomicFile.h"
#include "FileError.h"
#include "LibraryXML.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString kNode = QStringLiteral("settings");

template <typename T> const T *Find(const QList<TSettingsStore::Entry<T>> &table, const QString &key) {
    const auto it = std::find_if(table.cbegin(), table.cend(), [&](const auto &e) { return e.key == key; });
    return it == table.cend() ? nullptr : &it->value;
}

// Assigns to every entry of that key; returns whether the key is in the table.
template <typename T>
bool Assign(QList<TSettingsStore::Entry<T>> &table, const QString &key, const T &value) {
    bool found = false;
    for (auto &e : table) {
        if (e.key == key) {
            e.value = value;
            found = true;
        }
    }
    return found;
}

} // namespace

TSettingsStore::TSettingsStore(QObject *parent)
    : QObject(parent),
      fBools{
          {"mainHintDisabled", 0},
          {"mainCapture", 0},
          {"mainUpload", 1},
          {"sLowerSize", 1},
          {"settingsCopyClip", 0},
          {"settingsLaunch", 0},
          {"settingsCloseApp", 0},
          {"settingsUsePrimary", 0},
          {"settingsCheckNewV", 1},
          {"settingsEnableLog", 1},
          {"sAppData", 1},
          {"sUseFolder", 0},
          {"sAuth", 0},
          {"sAutorun", 0},
          {"sMinimizeTray", 0},
          {"sG15", 0},
          {"HotKeyFiles", 0},
          {"HotKeyCapture", 0},
          {"HotKeyAero", 0},
          {"HotKeyActive", 1},
          {"HotKeyClipboard", 0},
      },
      fInts{
          {"mainFormX", 300},      {"mainFormY", 300},        {"sSize", 0},
          {"sQuality", 0},         {"sSizeLimit", 3},         {"sPrivacy", 1},
          {"HotKeyFilesKEY", 0},   {"HotKeyCaptureKEY", 0},   {"HotKeyAeroKEY", 0},
          {"HotKeyActiveKEY", 10}, {"HotKeyClipboardKEY", 0},
      },
      fStrings{
          {"sUsername", ""},
          {"sPassword", ""},
          {"sNameBox", "$date ~ capture"},
          {"sCustomFolder", ""},
          {"sBackground", "Default Imgur.png"},
          {"sLastAccountName", "-"},
          {"sLastAlbum", ""},
          {"sLastAlbumHash", ""},
          {"sVisualStyle", "Turquoise Gray"},
          {"HotKeyAeroMOD", ""},
          {"HotKeyFilesMOD", ""},
          {"HotKeyCaptureMOD", ""},
          {"HotKeyActiveMOD", "ALT"},
          {"HotKeyClipboardMOD", ""},
      } {}

QString TSettingsStore::SettingsPath() const {
    return fDataFolder + QStringLiteral("settings.xml");
}

bool TSettingsStore::LoadSettings() {
    fLastError.clear();
    const QString path = SettingsPath();
    const QFileInfo info(path);
    if (!info.dir().exists() || !info.exists())
        return true;

    TLibXML xml;
    try {
        xml.LoadFromFile(path);
    } catch (const FileError &e) {
        fLastError = QString::fromStdString(e.what());
        return false;
    }
    xml.SetMainNode(kNode, xmNormal_, true, false, true);
    xml.LoadNode(1);
    for (auto &e : fBools) {
        if (xml.ItemExists(e.key))
            e.value = quint8(xml.GetItemInt(e.key) & 0xFF);
    }
    for (auto &e : fInts) {
        if (xml.ItemExists(e.key))
            e.value = xml.GetItemInt(e.key);
    }
    for (auto &e : fStrings) {
        if (xml.ItemExists(e.key))
            e.value = xml.GetItem(e.key);
    }
    return true;
}

QByteArray TSettingsStore::SettingsFileBytes() const {
    TLibXML xml;
    xml.WNew();
    xml.WOpenNode(kNode);
    for (const auto &e : fBools)
        xml.WAddChildBool(e.key, e.value == 1);
    for (const auto &e : fInts)
        xml.WAddChild(e.key, QString::number(e.value));
    for (const auto &e : fStrings)
        xml.WAddChild(e.key, e.value);
    xml.WCloseNode(kNode);
    return xml.WBytes(TextEncoding::Local8Bit);
}

bool TSettingsStore::SaveSettings() {
    fLastError.clear();
    try {
        WriteFileAtomically(SettingsPath(), SettingsFileBytes());
    } catch (const FileError &e) {
        fLastError = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool TSettingsStore::GetSettingBool(const QString &key) const {
    const quint8 *v = Find(fBools, key);
    return v && *v == 1;
}

qint32 TSettingsStore::GetSettingInt(const QString &key) const {
    const qint32 *v = Find(fInts, key);
    return v ? *v : 0;
}

QString TSettingsStore::GetSettingString(const QString &key) const {
    const QString *v = Find(fStrings, key);
    return v ? *v : QString();
}

void TSettingsStore::SetSettingBool(const QString &key, bool value) {
    if (Assign(fBools, key, quint8(value ? 1 : 0)))
        emit changed(key);
}

void TSettingsStore::SetSettingInt(const QString &key, qint32 value) {
    if (Assign(fInts, key, value))
        emit changed(key);
}

void TSettingsStore::SetSettingString(const QString &key, const QString &value) {
    if (Assign(fStrings, key, value))
        emit changed(key);
}
