#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The settings store: every persisted setting in three fixed, ordered tables with compiled-in defaults.
// It is the one settings model of the running program: windows bind their controls to it and every other
// piece of code reads the live values here. settings.xml is read once at start-up and written once at exit.
class TSettingsStore : public QObject {
    Q_OBJECT

public:
    template <typename T> struct Entry {
        QString key;
        T value;
    };

    explicit TSettingsStore(QObject *parent = nullptr);

    // The folder settings.xml lives in; it ends with "/" and the file name is appended directly.
    void SetDataFolder(const QString &dataFolder) { fDataFolder = dataFolder; }
    QString SettingsPath() const;

    // Both return false and leave a readable reason in LastError() when the file exists but cannot be read,
    // or cannot be written. A missing file (or folder) on loading is not an error: the defaults stay.
    bool LoadSettings();
    bool SaveSettings();
    QString LastError() const { return fLastError; }

    bool GetSettingBool(const QString &key) const;
    qint32 GetSettingInt(const QString &key) const;
    QString GetSettingString(const QString &key) const;
    void SetSettingBool(const QString &key, bool value);
    void SetSettingInt(const QString &key, qint32 value);
    void SetSettingString(const QString &key, const QString &value);

    // The settings.xml text the tables make now.
    QByteArray SettingsFileBytes() const;

    const QList<Entry<quint8>> &BoolTable() const { return fBools; }
    const QList<Entry<qint32>> &IntTable() const { return fInts; }
    const QList<Entry<QString>> &StringTable() const { return fStrings; }

signals:
    // A value was changed through a setter.
    void changed(const QString &key);

private:
    QString fDataFolder;
    QString fLastError;
    QList<Entry<quint8>> fBools;
    QList<Entry<qint32>> fInts;
    QList<Entry<QString>> fStrings;
};
