// Keeps the upload destinations and the image service's application keys and login in destinations.json.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

// The image service as a destination: which API it is spoken to with, the application's keys and the login.
struct ImgurDestination {
    QString api = QStringLiteral("v3"); // "v3" or "v2"; any other value is taken as "v3"
    QString clientId;
    QString clientSecret;
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0; // Unix time the access token ends
    QString account;

    bool usesApiV2() const { return api == QLatin1String("v2"); }
    bool operator==(const ImgurDestination &) const = default;
};

// Everything destinations.json holds that this version knows.
struct DestinationSettings {
    QString active = QStringLiteral("Imgur"); // "Imgur" or the name of a custom uploader
    ImgurDestination imgur;
    QJsonArray custom; // custom uploaders, each object kept as read

    bool operator==(const DestinationSettings &) const = default;
};

// What the environment overrides: SHOTLYN_SERVICE (v2|v3), SHOTLYN_CLIENT_ID, SHOTLYN_CLIENT_SECRET; and the
// destination the command line chooses for one run (--destination NAME).
struct DestinationOverrides {
    std::optional<QString> active;
    std::optional<QString> api;
    std::optional<QString> clientId;
    std::optional<QString> clientSecret;

    static DestinationOverrides
    fromEnvironment(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    void applyTo(DestinationSettings &settings) const;
};

// destinations.json in the data folder (0600). A missing file means the defaults. A file that cannot be read
// or holds no destinations Shotlyn can read is reported and kept aside (destinations.json.bak, .bak.1, ...)
// before the defaults are written over it. Members this version does not know, at any level, survive a save.
// A save writes only the members this process changed since it loaded or saved, over the file as it is then,
// so another process's change to the others is kept; it writes nothing when nothing changed. The
// environment's overrides apply to effective() only and never reach the file.
class Destinations {
public:
    // dataFolder ends with "/"; the file name is appended directly.
    explicit Destinations(const QString &dataFolder,
                          DestinationOverrides overrides = DestinationOverrides::fromEnvironment());

    QString filePath() const { return m_dataFolder + QStringLiteral("destinations.json"); }

    // false with a readable reason in lastError() when the file was unusable (then kept aside, see
    // keptCopyPath(), and replaced by the defaults) or the defaults could not be written.
    bool load();
    // false with a reason in lastError() when the file could not be written (or an unusable one kept aside).
    bool save();
    QString lastError() const { return m_lastError; }
    // Where the unusable file was kept; empty when none was.
    QString keptCopyPath() const { return m_keptCopyPath; }

    // The values as the file gives them (and as this process changed them), without the overrides.
    const DestinationSettings &stored() const { return m_values; }
    DestinationSettings &stored() { return m_values; }
    // The values with the environment's overrides on top: what uploads use.
    DestinationSettings effective() const;
    // What the environment sets in place of the stored values.
    const DestinationOverrides &overrides() const { return m_overrides; }
    // The destination of this run in place of the stored one; nothing: the stored one again.
    void setRunDestination(std::optional<QString> name) { m_overrides.active = std::move(name); }

private:
    enum class FileState { Missing, Read, Unusable };
    // Reads the file into settings and its whole object into raw; an error text for an unusable file.
    FileState readFile(DestinationSettings &settings, QJsonObject &raw, QString &error) const;
    bool keepAside();
    bool write(const QJsonObject &raw, const DestinationSettings &settings);

    QString m_dataFolder;
    DestinationOverrides m_overrides;
    DestinationSettings m_values;
    DestinationSettings m_loaded; // as the load or the last save left them
    QString m_lastError;
    QString m_keptCopyPath;
};
