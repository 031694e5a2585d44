// Holds every persisted setting with its default, and reads and writes settings.xml.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// The settings store: every persisted setting in three fixed, ordered tables with compiled-in defaults.
// It is the one settings model of the running program: windows bind their controls to it and every other
// piece of code reads the live values here. settings.xml is read once at start-up and written once at exit.
// Another instance may save the file meanwhile, so a save keeps the file's values of every key this process
// left as it loaded or last saved it and writes only the values it changed.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    template <typename T> struct Entry {
        QString key;
        T value;
    };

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

    bool boolSetting(const QString &key) const;
    qint32 intSetting(const QString &key) const;
    QString stringSetting(const QString &key) const;
    void setBoolSetting(const QString &key, bool value);
    void setIntSetting(const QString &key, qint32 value);
    // A value canStore() refuses is not taken (the key keeps its value) and false is returned.
    bool setStringSetting(const QString &key, const QString &value);

    // The settings.xml text the tables make now.
    QByteArray settingsFileBytes() const;

    const QList<Entry<quint8>> &boolTable() const { return m_values.bools; }
    const QList<Entry<qint32>> &intTable() const { return m_values.ints; }
    const QList<Entry<QString>> &stringTable() const { return m_values.strings; }

signals:
    // A value was changed through a setter.
    void changed(const QString &key);

private:
    struct Tables {
        QList<Entry<quint8>> bools;
        QList<Entry<qint32>> ints;
        QList<Entry<QString>> strings;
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
