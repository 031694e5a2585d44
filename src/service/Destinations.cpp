#include "service/Destinations.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <cmath>

namespace {

const QString kImgur = QStringLiteral("imgur");

struct StringMember {
    const char *name;
    QString ImgurDestination::*field;
};

const StringMember kImgurStrings[] = {
    {"api", &ImgurDestination::api},
    {"clientId", &ImgurDestination::clientId},
    {"clientSecret", &ImgurDestination::clientSecret},
    {"accessToken", &ImgurDestination::accessToken},
    {"refreshToken", &ImgurDestination::refreshToken},
    {"account", &ImgurDestination::account},
};

bool absent(const QJsonValue &value) {
    return value.isUndefined() || value.isNull();
}

// Reads the members this version knows; the name of the first one of a wrong type, or empty.
QString readSettings(const QJsonObject &raw, DestinationSettings &settings) {
    const QJsonValue active = raw.value(QLatin1String("active"));
    if (!absent(active)) {
        if (!active.isString())
            return QStringLiteral("active");
        settings.active = active.toString();
    }
    const QJsonValue imgurValue = raw.value(kImgur);
    if (!absent(imgurValue)) {
        if (!imgurValue.isObject())
            return kImgur;
        const QJsonObject imgur = imgurValue.toObject();
        for (const auto &member : kImgurStrings) {
            const QJsonValue value = imgur.value(QLatin1String(member.name));
            if (absent(value))
                continue;
            if (!value.isString())
                return kImgur + QLatin1Char('.') + QLatin1String(member.name);
            settings.imgur.*member.field = value.toString();
        }
        const QJsonValue expiresAt = imgur.value(QLatin1String("expiresAt"));
        if (!absent(expiresAt)) {
            const double seconds = expiresAt.toDouble(std::nan(""));
            if (!expiresAt.isDouble() || !std::isfinite(seconds) || seconds != std::floor(seconds) ||
                std::abs(seconds) > 9.0e15)
                return QStringLiteral("imgur.expiresAt");
            settings.imgur.expiresAt = qint64(seconds);
        }
    }
    const QJsonValue custom = raw.value(QLatin1String("custom"));
    if (!absent(custom)) {
        if (!custom.isArray())
            return QStringLiteral("custom");
        for (const QJsonValue &uploader : custom.toArray()) {
            if (!uploader.isObject())
                return QStringLiteral("custom");
        }
        settings.custom = custom.toArray();
    }
    return {};
}

// Each member this process changed since base is taken from values, every other from onDisk.
DestinationSettings merged(const DestinationSettings &base, const DestinationSettings &values,
                           DestinationSettings onDisk) {
    if (values.active != base.active)
        onDisk.active = values.active;
    if (values.custom != base.custom)
        onDisk.custom = values.custom;
    for (const auto &member : kImgurStrings) {
        if (values.imgur.*member.field != base.imgur.*member.field)
            onDisk.imgur.*member.field = values.imgur.*member.field;
    }
    if (values.imgur.expiresAt != base.imgur.expiresAt)
        onDisk.imgur.expiresAt = values.imgur.expiresAt;
    return onDisk;
}

} // namespace

DestinationOverrides DestinationOverrides::fromEnvironment(const QProcessEnvironment &env) {
    DestinationOverrides overrides;
    const QString service = env.value(QStringLiteral("SHOTLYN_SERVICE"));
    if (service == QLatin1String("v2") || service == QLatin1String("v3"))
        overrides.api = service;
    const QString clientId = env.value(QStringLiteral("SHOTLYN_CLIENT_ID"));
    if (!clientId.isEmpty())
        overrides.clientId = clientId;
    const QString clientSecret = env.value(QStringLiteral("SHOTLYN_CLIENT_SECRET"));
    if (!clientSecret.isEmpty())
        overrides.clientSecret = clientSecret;
    return overrides;
}

void DestinationOverrides::applyTo(DestinationSettings &settings) const {
    if (active)
        settings.active = *active;
    if (api)
        settings.imgur.api = *api;
    if (clientId)
        settings.imgur.clientId = *clientId;
    if (clientSecret)
        settings.imgur.clientSecret = *clientSecret;
}

Destinations::Destinations(const QString &dataFolder, DestinationOverrides overrides)
    : m_dataFolder(dataFolder), m_overrides(std::move(overrides)) {}

DestinationSettings Destinations::effective() const {
    DestinationSettings settings = m_values;
    m_overrides.applyTo(settings);
    return settings;
}

Destinations::FileState Destinations::readFile(DestinationSettings &settings, QJsonObject &raw,
                                               QString &error) const {
    const QString path = filePath();
    if (!QFileInfo::exists(path))
        return FileState::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: could not be read (%2)").arg(path, file.errorString());
        return FileState::Unusable;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("%1: the file holds no destinations Shotlyn can read").arg(path);
        return FileState::Unusable;
    }
    DestinationSettings read;
    const QString wrongMember = readSettings(document.object(), read);
    if (!wrongMember.isEmpty()) {
        error = QStringLiteral("%1: \"%2\" has a value of the wrong type").arg(path, wrongMember);
        return FileState::Unusable;
    }
    settings = read;
    raw = document.object();
    return FileState::Read;
}

bool Destinations::keepAside() {
    const QString path = filePath();
    const QString kept = freeBackupPath(path);
    if (!QFile::rename(path, kept)) {
        m_lastError += QStringLiteral("; it could not be moved aside to %1, nothing was written").arg(kept);
        return false;
    }
    m_keptCopyPath = kept;
    return true;
}

bool Destinations::write(const QJsonObject &raw, const DestinationSettings &settings) {
    QJsonObject file = raw;
    file.insert(QStringLiteral("active"), settings.active);
    QJsonObject imgur = raw.value(kImgur).toObject();
    for (const auto &member : kImgurStrings)
        imgur.insert(QLatin1String(member.name), settings.imgur.*member.field);
    imgur.insert(QStringLiteral("expiresAt"), settings.imgur.expiresAt);
    file.insert(kImgur, imgur);
    file.insert(QStringLiteral("custom"), settings.custom);
    try {
        writeFileAtomically(filePath(), QJsonDocument(file).toJson(QJsonDocument::Indented),
                            FileAccess::OwnerOnly);
    } catch (const FileError &e) {
        if (!m_lastError.isEmpty())
            m_lastError += QStringLiteral("; ");
        m_lastError += QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool Destinations::load() {
    m_lastError.clear();
    m_keptCopyPath.clear();
    DestinationSettings values;
    QJsonObject raw;
    const FileState state = readFile(values, raw, m_lastError);
    m_values = values;
    m_loaded = values;
    if (state != FileState::Unusable)
        return true;
    if (keepAside() && write({}, values))
        m_lastError +=
            QStringLiteral("; it was kept as %1 and the defaults were written").arg(m_keptCopyPath);
    return false;
}

bool Destinations::save() {
    m_lastError.clear();
    if (m_values == m_loaded)
        return true;
    DestinationSettings onDisk = m_loaded; // a file removed since is taken as it was loaded
    QJsonObject raw;
    QString unusable;
    if (readFile(onDisk, raw, unusable) == FileState::Unusable) {
        m_lastError = unusable;
        if (!keepAside())
            return false;
        m_lastError.clear();
    }
    const DestinationSettings values = merged(m_loaded, m_values, onDisk);
    if (!write(raw, values))
        return false;
    m_values = values;
    m_loaded = values;
    return true;
}
