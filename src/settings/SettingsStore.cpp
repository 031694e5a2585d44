#include "settings/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "xml/LineXmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

const QString kNode = QStringLiteral("settings");

template <typename T> const T *find(const QList<SettingsStore::Entry<T>> &table, const QString &key) {
    const auto it = std::find_if(table.cbegin(), table.cend(), [&](const auto &e) { return e.key == key; });
    return it == table.cend() ? nullptr : &it->value;
}

// Assigns to every entry of that key; returns whether the key is in the table.
template <typename T> bool assign(QList<SettingsStore::Entry<T>> &table, const QString &key, const T &value) {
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

SettingsStore::SettingsStore(QObject *parent) : QObject(parent), m_values(defaults()) {}

SettingsStore::Tables SettingsStore::defaults() {
    Tables tables;
    tables.bools = {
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
    };
    tables.ints = {
        {"mainFormX", 300},      {"mainFormY", 300},        {"sSize", 0},
        {"sQuality", 0},         {"sSizeLimit", 3},         {"sPrivacy", 1},
        {"HotKeyFilesKEY", 0},   {"HotKeyCaptureKEY", 0},   {"HotKeyAeroKEY", 0},
        {"HotKeyActiveKEY", 10}, {"HotKeyClipboardKEY", 0},
    };
    tables.strings = {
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
    };
    return tables;
}

QString SettingsStore::settingsPath() const {
    return m_dataFolder + QStringLiteral("settings.xml");
}

bool SettingsStore::loadSettings() {
    m_lastError.clear();
    const FileState state = readFile(settingsPath(), m_values, m_lastError);
    m_loaded = m_values;
    if (state != FileState::Unusable)
        return true;
    m_keepAsidePath = freeBackupPath(settingsPath());
    return false;
}

SettingsStore::FileState SettingsStore::readFile(const QString &path, Tables &tables, QString &error) {
    const QFileInfo info(path);
    if (!info.dir().exists() || !info.exists())
        return FileState::Missing;

    LineXmlDocument xml;
    try {
        xml.loadFromFile(path);
    } catch (const FileError &e) {
        error = QString::fromStdString(e.what());
        return FileState::Unusable;
    }
    // The node must close on a later line than it opens: a file of one line gives no items, and writing
    // over it would lose what it holds.
    const bool found =
        xml.selectNodes(kNode, XmlReshape::None, {.wholeLineMarkers = true, .firstNodeOnly = true});
    xml.selectNode(1);
    if (!found || xml.nodeEnd <= xml.nodeStart) {
        error = path + QStringLiteral(": the file holds no settings Shotlyn can read");
        return FileState::Unusable;
    }
    for (auto &e : tables.bools) {
        if (xml.hasItem(e.key))
            e.value = quint8(xml.itemAsInteger(e.key) & 0xFF);
    }
    for (auto &e : tables.ints) {
        if (xml.hasItem(e.key))
            e.value = xml.itemAsInteger(e.key);
    }
    for (auto &e : tables.strings) {
        if (xml.hasItem(e.key))
            e.value = xml.item(e.key);
    }
    return FileState::Read;
}

QByteArray SettingsStore::fileBytes(const Tables &tables) {
    LineXmlDocument xml;
    xml.startDocument();
    xml.writeOpenNode(kNode);
    for (const auto &e : tables.bools)
        xml.writeBooleanItem(e.key, e.value == 1);
    for (const auto &e : tables.ints)
        xml.writeItem(e.key, QString::number(e.value));
    for (const auto &e : tables.strings)
        xml.writeItem(e.key, e.value);
    xml.writeCloseNode(kNode);
    return xml.toBytes(TextEncoding::Local8Bit);
}

QByteArray SettingsStore::settingsFileBytes() const {
    return fileBytes(m_values);
}

namespace {

// The tables of one kind share their order: entry i of each is the same key.
template <typename T>
void takeUnchangedFromFile(QList<SettingsStore::Entry<T>> &values,
                           const QList<SettingsStore::Entry<T>> &loaded,
                           const QList<SettingsStore::Entry<T>> &onDisk) {
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].value == loaded[i].value)
            values[i].value = onDisk[i].value;
    }
}

} // namespace

SettingsStore::Tables SettingsStore::valuesToSave(QString &error) {
    if (!m_loaded)
        return m_values;
    Tables onDisk = *m_loaded; // items the file lacks now keep what loading found
    if (readFile(settingsPath(), onDisk, error) != FileState::Read)
        return m_values;
    Tables values = m_values;
    takeUnchangedFromFile(values.bools, m_loaded->bools, onDisk.bools);
    takeUnchangedFromFile(values.ints, m_loaded->ints, onDisk.ints);
    takeUnchangedFromFile(values.strings, m_loaded->strings, onDisk.strings);
    return values;
}

bool SettingsStore::saveSettings() {
    m_lastError.clear();
    const QString path = settingsPath();
    QString unusable;
    const Tables values = valuesToSave(unusable);
    // A file damaged since it was loaded is kept as well.
    if (!unusable.isEmpty() && m_keepAsidePath.isEmpty())
        m_keepAsidePath = freeBackupPath(path);
    if (!m_keepAsidePath.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::rename(path, m_keepAsidePath)) {
            m_lastError =
                QStringLiteral("%1: could not be moved aside to %2 before saving; nothing was written")
                    .arg(path, m_keepAsidePath);
            return false;
        }
        m_keepAsidePath.clear();
    }
    try {
        writeFileAtomically(path, fileBytes(values));
    } catch (const FileError &e) {
        m_lastError = QString::fromStdString(e.what());
        return false;
    }
    // This process's values are the base of the next save: one saved and not changed since is not written
    // again over what another instance saves meanwhile.
    if (m_loaded)
        m_loaded = m_values;
    return true;
}

bool SettingsStore::boolSetting(const QString &key) const {
    const quint8 *v = find(m_values.bools, key);
    return v && *v == 1;
}

qint32 SettingsStore::intSetting(const QString &key) const {
    const qint32 *v = find(m_values.ints, key);
    return v ? *v : 0;
}

QString SettingsStore::stringSetting(const QString &key) const {
    const QString *v = find(m_values.strings, key);
    return v ? *v : QString();
}

void SettingsStore::setBoolSetting(const QString &key, bool value) {
    if (assign(m_values.bools, key, quint8(value ? 1 : 0)))
        emit changed(key);
}

void SettingsStore::setIntSetting(const QString &key, qint32 value) {
    if (assign(m_values.ints, key, value))
        emit changed(key);
}

// A '<' could open a tag that another key is looked up by, a line break ends the item's line, and the reader
// takes "]]>" out of every line.
bool SettingsStore::canStore(const QString &value) {
    return !value.contains(QLatin1Char('<')) && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1String("]]>"));
}

bool SettingsStore::setStringSetting(const QString &key, const QString &value) {
    if (!canStore(value))
        return false;
    if (assign(m_values.strings, key, value))
        emit changed(key);
    return true;
}
