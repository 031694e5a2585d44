#include "desktop/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <array>
#include <atomic>

namespace {

// True until the process writes or removes an entry for the first time.
std::atomic_bool firstWritePending{true};

// Where the write-access probe puts its scratch file; made and removed again by each probe.
constexpr QLatin1StringView kProbeFolderName(".shotlyn-write-probe");
constexpr qint64 kMaxLineLength = 64 * 1024;
// Larger files are no entry of ours and are not read whole.
constexpr qint64 kMaxEntrySize = 1024 * 1024;

// The keys of a desktop entry's main group that decide whether it starts anything.
struct EntryKeys {
    QByteArray exec;
    bool hidden = false;
};

// The key of a "key = value" line; empty for other lines.
QByteArray keyOf(const QByteArray &trimmedLine) {
    const qsizetype equals = trimmedLine.indexOf('=');
    if (equals <= 0 || trimmedLine.startsWith('#'))
        return {};
    return trimmedLine.left(equals).trimmed();
}

EntryKeys readEntryKeys(const QString &path) {
    EntryKeys keys;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntryGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxLineLength).trimmed();
        if (line.startsWith('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const QByteArray key = keyOf(line);
        if (!inEntryGroup || key.isEmpty())
            continue;
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (key == "Exec")
            keys.exec = value;
        else if (key == "Hidden")
            keys.hidden = value == "true";
    }
    return keys;
}

QByteArray readSmallFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntrySize)
        return {};
    return file.readAll();
}

// The escapes of a desktop entry's string values.
QString escapeStringValue(const QString &text) {
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// One argument of an Exec key, always quoted so that no character of it can split or extend the command:
// inside the quotes ", `, $ and \ take a backslash, and % is doubled so it is no field code.
QString quoteExecArgument(const QString &argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

} // namespace

QString Autostart::defaultUserFolder() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart");
}

Autostart::Autostart(const QString &programPath, const QString &applicationTitle, const QString &userFolder,
                     const QString &allUsersFolder, const QStringList &arguments)
    : m_programPath(programPath), m_arguments(arguments), m_userFolder(userFolder),
      m_allUsersFolder(allUsersFolder), m_appName(applicationTitle + QStringLiteral("#Autostart")) {}

void Autostart::resetFirstWrite() {
    firstWritePending = true;
}

QString Autostart::entryPath(Kind kind, Scope scope) const {
    // The name becomes part of a file name: nothing in it may lead out of the folder.
    if (m_appName.isEmpty() || m_appName.contains(u'/') || m_appName.contains(QChar(0)))
        return {};
    const QString &folder = scope == Scope::User ? m_userFolder : m_allUsersFolder;
    const QString suffix =
        kind == Kind::Permanent ? QStringLiteral(".desktop") : QStringLiteral("-once.desktop");
    return folder + u'/' + m_appName + suffix;
}

bool Autostart::hasEntry(Kind kind, Scope scope) const {
    const EntryKeys keys = readEntryKeys(entryPath(kind, scope));
    // A hidden entry is one the desktop treats as deleted (a user's mask over an all-users entry).
    return !keys.exec.isEmpty() && !keys.hidden;
}

bool Autostart::isHidden(Kind kind, Scope scope) const {
    return readEntryKeys(entryPath(kind, scope)).hidden;
}

QByteArray Autostart::execValue() const {
    QString command = quoteExecArgument(m_programPath);
    for (const QString &argument : m_arguments)
        command += u' ' + quoteExecArgument(argument);
    return escapeStringValue(command).toUtf8();
}

QByteArray Autostart::entryContents() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Shotlyn\n"
           "Exec=" +
           execValue() +
           "\n"
           "Terminal=false\n";
}

QByteArray Autostart::entryContents(const QByteArray &existing) const {
    const QByteArray execLine = "Exec=" + execValue() + '\n';
    QByteArray result;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    bool execWritten = false;
    QList<QByteArray> lines = existing.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            // An entry group without Exec gets ours at its end.
            if (inEntryGroup && !execWritten)
                result += execLine;
            execWritten = execWritten || inEntryGroup;
            inEntryGroup = trimmed == "[Desktop Entry]";
            sawEntryGroup = sawEntryGroup || inEntryGroup;
        } else if (inEntryGroup) {
            const QByteArray key = keyOf(trimmed);
            if (key == "Hidden")
                continue;
            if (key == "Exec") {
                if (!execWritten)
                    result += execLine;
                execWritten = true;
                continue;
            }
        }
        result += line + '\n';
    }
    if (inEntryGroup && !execWritten)
        result += execLine;
    return sawEntryGroup ? result : entryContents();
}

bool Autostart::writeEntry(Kind kind, Scope scope) const {
    const QString path = entryPath(kind, scope);
    if (path.isEmpty() || m_programPath.isEmpty())
        return false;
    // An entry that already starts this program is left as it is, and a rewritten one keeps the rest of its
    // lines: the desktop and the user may have added their own keys.
    const QByteArray existing = readSmallFile(path);
    const QByteArray contents = existing.isEmpty() ? entryContents() : entryContents(existing);
    if (contents == existing)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    try {
        writeFileAtomically(path, contents, FileAccess::Shared);
    } catch (const FileError &) {
        return false;
    }
    return true;
}

bool Autostart::removeEntry(Kind kind, Scope scope) const {
    // Only a present entry is removed: a hidden one is the desktop's record that the user turned it off.
    if (!hasEntry(kind, scope))
        return true;
    return QFile::remove(entryPath(kind, scope));
}

bool Autostart::setEntry(Kind kind, bool wanted) {
    const Scope scope = currentScope();
    if (firstWritePending.exchange(false))
        wanted = hasEntry(kind, scope);
    if (wanted)
        writeEntry(kind, scope);
    else
        removeEntry(kind, scope);
    return hasEntry(kind, scope);
}

void Autostart::setAppName(const QString &name) {
    if (name.compare(m_appName, Qt::CaseInsensitive) == 0)
        return;
    struct Place {
        Kind kind;
        Scope scope;
        bool present = false;
    };
    std::array<Place, 4> places{{{Kind::Permanent, Scope::User},
                                 {Kind::Permanent, Scope::AllUsers},
                                 {Kind::OneTime, Scope::User},
                                 {Kind::OneTime, Scope::AllUsers}}};
    for (Place &place : places)
        place.present = hasEntry(place.kind, place.scope);
    const QString oldName = m_appName;
    for (const Place &place : places) {
        if (!place.present)
            continue;
        m_appName = name;
        const bool moved = writeEntry(place.kind, place.scope);
        m_appName = oldName;
        // An entry that could not be written under the new name stays under the old one.
        if (moved)
            removeEntry(place.kind, place.scope);
    }
    m_appName = name;
}

bool Autostart::canWriteAllUsersFolder() const {
    const QString probeFolder = m_allUsersFolder + u'/' + kProbeFolderName;
    if (!QDir().mkpath(probeFolder))
        return false;
    bool writable = false;
    {
        QTemporaryFile scratch(probeFolder + QStringLiteral("/test-XXXXXX"));
        writable = scratch.open();
    }
    QDir().rmdir(probeFolder);
    return writable;
}

void Autostart::setGlobal(bool global) {
    if (global && !canWriteAllUsersFolder())
        global = false;
    if (global == m_global)
        return;
    const Scope from = currentScope();
    const Scope to = global ? Scope::AllUsers : Scope::User;
    for (const Kind kind : {Kind::Permanent, Kind::OneTime}) {
        // The old entry goes only once the new one is written, so a failed write loses nothing.
        if (hasEntry(kind, from) && writeEntry(kind, to))
            removeEntry(kind, from);
    }
    m_global = global;
}

bool applyAutostartAtStartup(Autostart &autostart, bool autorunChosen) {
    autostart.setAppName(kAutostartEntryName.toString());
    // The process's first write: an existing entry is kept and now names this program's path.
    autostart.setAutostart(false);
    autostart.setStartNextLogon(false);
    autostart.setGlobal(false);
    // A hidden entry is the user's own "off" given in the desktop's settings: it outranks the stored choice.
    if (autorunChosen && !autostart.isHidden(Autostart::Kind::Permanent, Autostart::Scope::User))
        autostart.setAutostart(true);
    return autostart.autostart();
}

void followAutorunChoice(Autostart &autostart, bool chosen) {
    autostart.setAutostart(chosen);
}
