// Holds every persisted setting with its default, and reads and writes settings.xml.
#pragma once

#include "settings/SettingKeys.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>

// The settings store: the values of every persisted setting, keyed as SettingKeys.h declares them.
// It is the one settings model of the running program: windows bind their controls to it and every other
// piece of code reads the live values here. settings.xml is read once at start-up and written once at exit.
// Another instance may save the file meanwhile, so a save keeps the file's values of every key this process
// left as it loaded or last saved it and writes only the values it changed.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    explicit SettingsStore(QObject *parent = nullptr);

    // The folder settings.xml lives in; it ends with "/" and the file name is appended directly.
    void setDataFolder(const QString &dataFolder) { m_dataFolder = dataFolder; }
    QString settingsPath() const;

    // Both return false and leave a readable reason in lastError() when the file exists but cannot be read,
    // or cannot be written. A missing file (or folder) on loading is not an error: the defaults stay. A file
    // that exists but cannot be read or holds no settings is never lost: the first save moves it aside, to
    // keptCopyPath(), before it writes the new file. A save after a load writes the values changed since
    // the load or the last save over the file as it is then; without a load it writes every value.
    bool loadSettings();
    bool saveSettings();
    QString lastError() const { return m_lastError; }
    // Where an unusable settings file will be kept (settings.xml.bak, .bak.1, ...); empty when none is kept.
    QString keptCopyPath() const { return m_keepAsidePath; }

    // Whether a text can be stored and read back the same: the file is line-oriented, without escaping, so a
    // line break, a '<' or a CDATA end marker in a value would change what is read.
    static bool canStore(const QString &value);

    bool value(BoolSetting key) const;
    qint32 value(IntSetting key) const;
    QString value(StringSetting key) const;
    void setValue(BoolSetting key, bool value);
    void setValue(IntSetting key, qint32 value);
    // A value canStore() refuses is not taken (the key keeps its value) and false is returned.
    bool setValue(StringSetting key, const QString &value);

    // The settings.xml text the values make now.
    QByteArray settingsFileBytes() const;

signals:
    // A value was changed through a setter; key is its spelling in settings.xml.
    void changed(const QString &key);

private:
    // Booleans are kept as the byte the file held: only 1 is true, and anything else is written back as 0.
    struct Tables {
        std::array<quint8, std::size(kBoolSettings)> bools;
        std::array<qint32, std::size(kIntSettings)> ints;
        std::array<QString, std::size(kStringSettings)> strings;
    };
    enum class FileState { Missing, Read, Unusable };

    static Tables defaults();
    // Reads the file's items into the tables; an error text for an unusable file.
    static FileState readFile(const QString &path, Tables &tables, QString &error);
    static QByteArray fileBytes(const Tables &tables);
    // The values to save: this process's where it changed them since loading, the file's elsewhere.
    Tables valuesToSave(QString &error);

    QString m_dataFolder;
    QString m_lastError;
    QString m_keepAsidePath;
    Tables m_values;
    std::optional<Tables> m_loaded; // the values as the load or the last save left them; none before a load
};
