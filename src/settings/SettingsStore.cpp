/*
 * Keeps the current values of every setting in three tables seeded from the key-table defaults,
 * loads them from settings.xml in the data folder and saves them back. Loading records what was
 * read in m_loaded; saving re-reads the file and, for each value this process has not changed
 * since, takes the file's present value, so what another instance saved meanwhile survives. A file
 * that cannot be read as settings is renamed to a free backup path before the next save replaces
 * it. Setters emit changed with the key's spelling, and text the line format cannot hold is
 * refused.
 */
#include "settings/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "xml/LineXmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kNode = QStringLiteral("settings");

QString spelling(const char *key) {
    return QString::fromLatin1(key);
}

} // namespace

// Seeded with the defaults, so values can be read before, or without, loadSettings.
SettingsStore::SettingsStore(QObject *parent) : QObject(parent), m_values(defaults()) {}

SettingsStore::Tables SettingsStore::defaults() {
    Tables tables;
    for (const auto &row : kBoolSettings)
        tables.bools[settingIndex(row.key)] = row.defaultValue ? 1 : 0;
    for (const auto &row : kIntSettings)
        tables.ints[settingIndex(row.key)] = row.defaultValue;
    for (const auto &row : kStringSettings)
        tables.strings[settingIndex(row.key)] = QString::fromUtf8(row.defaultValue);
    return tables;
}

QString SettingsStore::settingsPath() const {
    return m_dataFolder + QStringLiteral("settings.xml");
}

bool SettingsStore::loadSettings() {
    // m_loaded is set whatever the outcome, so later saves always merge against what loading left.
    m_lastError.clear();
    const FileState state = readFile(settingsPath(), m_values, m_lastError);
    m_loaded = m_values;
    // A missing file counts as success: the defaults stand and the first save creates it.
    if (state != FileState::Unusable)
        return true;
    // Remembered so that saveSettings moves the unreadable file out of the way rather than writing
    // over it.
    m_keepAsidePath = freeBackupPath(settingsPath());
    return false;
}

// Only entries whose item the file holds are overwritten; the rest keep what the tables held
// before, defaults on load and loaded values on a re-read.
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
    // Node numbers here start at 1, so this selects the first settings node.
    xml.selectNode(1);
    if (!found || xml.nodeEnd <= xml.nodeStart) {
        error = path + QStringLiteral(": the file holds no settings Shotlyn can read");
        return FileState::Unusable;
    }
    for (const auto &row : kBoolSettings) {
        if (xml.hasItem(spelling(row.spelling)))
            tables.bools[settingIndex(row.key)] = quint8(xml.itemAsInteger(spelling(row.spelling)) & 0xFF);
    }
    for (const auto &row : kIntSettings) {
        if (xml.hasItem(spelling(row.spelling)))
            tables.ints[settingIndex(row.key)] = xml.itemAsInteger(spelling(row.spelling));
    }
    for (const auto &row : kStringSettings) {
        if (xml.hasItem(spelling(row.spelling)))
            tables.strings[settingIndex(row.key)] = xml.item(spelling(row.spelling));
    }
    return FileState::Read;
}

// A fresh document with every key of the tables in table order; items of the old file that no
// table names are not written.
QByteArray SettingsStore::fileBytes(const Tables &tables) {
    LineXmlDocument xml;
    xml.startDocument();
    xml.writeOpenNode(kNode);
    for (const auto &row : kBoolSettings)
        xml.writeBooleanItem(spelling(row.spelling), tables.bools[settingIndex(row.key)] == 1);
    for (const auto &row : kIntSettings)
        xml.writeItem(spelling(row.spelling), QString::number(tables.ints[settingIndex(row.key)]));
    for (const auto &row : kStringSettings)
        xml.writeItem(spelling(row.spelling), tables.strings[settingIndex(row.key)]);
    xml.writeCloseNode(kNode);
    return xml.toBytes(TextEncoding::Local8Bit);
}

QByteArray SettingsStore::settingsFileBytes() const {
    return fileBytes(m_values);
}

namespace {

// With UploadSize loaded as 0 and still 0 here while the file now says 2, 2 is saved; had this
// process set it to 1, 1 would be saved.
template <typename T, std::size_t N>
void takeUnchangedFromFile(std::array<T, N> &values, const std::array<T, N> &loaded,
                           const std::array<T, N> &onDisk) {
    for (std::size_t i = 0; i < N; ++i) {
        if (values[i] == loaded[i])
            values[i] = onDisk[i];
    }
}

} // namespace

SettingsStore::Tables SettingsStore::valuesToSave(QString &error) {
    // Before any load there is nothing to merge against, so this process's values are saved as
    // they are.
    if (!m_loaded)
        return m_values;
    Tables onDisk = *m_loaded; // items the file lacks now keep what loading found
    // If the file has vanished or become unreadable, this process's values are written whole;
    // error is filled only in the unreadable case.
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
    // The backup path is cleared once used, so a damaged file is moved aside only once.
    if (!m_keepAsidePath.isEmpty()) {
        // A file that no longer exists needs no moving; a failed rename stops the save so the
        // damaged file is not lost.
        if (QFileInfo::exists(path) && !QFile::rename(path, m_keepAsidePath)) {
            m_lastError =
                QStringLiteral("%1: could not be moved aside to %2 before saving; nothing was written")
                    .arg(path, m_keepAsidePath);
            return false;
        }
        m_keepAsidePath.clear();
    }
    try {
        // Written through a temporary file, so a failure leaves the old file in place.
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

bool SettingsStore::value(BoolSetting key) const {
    Q_ASSERT(settingIndex(key) < m_values.bools.size());
    // Only a stored 1 counts as true, matching fileBytes, which writes a value as true only when
    // it equals 1.
    return m_values.bools[settingIndex(key)] == 1;
}

qint32 SettingsStore::value(IntSetting key) const {
    Q_ASSERT(settingIndex(key) < m_values.ints.size());
    return m_values.ints[settingIndex(key)];
}

QString SettingsStore::value(StringSetting key) const {
    Q_ASSERT(settingIndex(key) < m_values.strings.size());
    return m_values.strings[settingIndex(key)];
}

void SettingsStore::setValue(BoolSetting key, bool value) {
    Q_ASSERT(settingIndex(key) < m_values.bools.size());
    m_values.bools[settingIndex(key)] = value ? 1 : 0;
    // Emitted even when the value is unchanged.
    emit changed(spelling(settingSpec(key).spelling));
}

void SettingsStore::setValue(IntSetting key, qint32 value) {
    Q_ASSERT(settingIndex(key) < m_values.ints.size());
    m_values.ints[settingIndex(key)] = value;
    emit changed(spelling(settingSpec(key).spelling));
}

// A '<' could open a tag that another key is looked up by, a line break ends the item's line, and the reader
// takes "]]>" out of every line.
bool SettingsStore::canStore(const QString &value) {
    // For example "a<b" is refused: setValue then returns false, keeps the old value and emits
    // nothing.
    return !value.contains(QLatin1Char('<')) && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1String("]]>"));
}

bool SettingsStore::setValue(StringSetting key, const QString &value) {
    Q_ASSERT(settingIndex(key) < m_values.strings.size());
    if (!canStore(value))
        return false;
    m_values.strings[settingIndex(key)] = value;
    emit changed(spelling(settingSpec(key).spelling));
    return true;
}
