// Keeps the program's start-at-logon entries, permanent or one-time, as XDG autostart desktop entries.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The program's start-at-logon entries, kept as XDG autostart desktop entries: a permanent one, NAME.desktop,
// started at every logon, and a one-time one, NAME-once.desktop, which the program removes when it starts.
// Each lives either in the user's autostart folder or in the all-users folder, as the scope says.
//
// The first write of an entry in the process keeps the entry as it is, only written again with this
// program's path, so an entry follows the program when it has been moved. The flag behind that rule is
// shared by all instances, as the process starts only once.
class Autostart {
public:
    enum class Kind { Permanent, OneTime };
    enum class Scope { User, AllUsers };

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or not absolute.
    static QString defaultUserFolder();
    static QString defaultAllUsersFolder() { return QStringLiteral("/etc/xdg/autostart"); }

    // The name starts as the application title followed by "#Autostart". The arguments follow the program's
    // path in every entry written (a portable copy starts with "/portable" again).
    Autostart(const QString &programPath, const QString &applicationTitle,
              const QString &userFolder = defaultUserFolder(),
              const QString &allUsersFolder = defaultAllUsersFolder(), const QStringList &arguments = {});

    QString appName() const { return m_appName; }
    // Moves every present entry to the new name. A name equal to the current one without regard to case
    // changes nothing.
    void setAppName(const QString &name);

    bool autostart() const { return hasEntry(Kind::Permanent, currentScope()); }
    // Writes or removes the permanent entry in the current scope; returns whether it is present afterwards.
    bool setAutostart(bool wanted) { return setEntry(Kind::Permanent, wanted); }
    bool startNextLogon() const { return hasEntry(Kind::OneTime, currentScope()); }
    bool setStartNextLogon(bool wanted) { return setEntry(Kind::OneTime, wanted); }

    bool isGlobal() const { return m_global; }
    // Moves the present entries to the other scope. Going to all users needs write access to their folder;
    // without it the scope stays per user.
    void setGlobal(bool global);

    // Empty when the name cannot name a file in the folder.
    QString entryPath(Kind kind, Scope scope) const;
    // Present when the file is a desktop entry with a non-empty Exec that is not marked Hidden.
    bool hasEntry(Kind kind, Scope scope) const;
    // The desktop's record that the user turned the entry off: a desktop entry marked Hidden=true.
    bool isHidden(Kind kind, Scope scope) const;

    // The text of an entry that starts this program.
    QByteArray entryContents() const;
    // An existing entry made to start this program: its Exec replaced, a Hidden key dropped, every other line
    // kept as the desktop or the user wrote it. Text that is no desktop entry gives entryContents().
    QByteArray entryContents(const QByteArray &existing) const;

    // Makes the next write the first of the process again, as in a fresh process.
    static void resetFirstWrite();

private:
    Scope currentScope() const { return m_global ? Scope::AllUsers : Scope::User; }
    // The Exec key's value: the program and its arguments, quoted and escaped.
    QByteArray execValue() const;
    bool setEntry(Kind kind, bool wanted);
    bool writeEntry(Kind kind, Scope scope) const;
    bool removeEntry(Kind kind, Scope scope) const;
    bool canWriteAllUsersFolder() const;

    QString m_programPath;
    QStringList m_arguments;
    QString m_userFolder;
    QString m_allUsersFolder;
    QString m_appName;
    bool m_global = false;
};

// The name of the program's own entries: Shotlyn.desktop and Shotlyn-once.desktop.
inline constexpr QStringView kAutostartEntryName = u"Shotlyn";

// The start-up sequence: the program's entries under their name, the permanent per-user entry made to start
// this program when it exists (or written when the user chose to start at logon and the desktop has not
// turned it off), the one-time entry removed, per-user scope. Call it before anything else writes an entry.
// Returns whether the permanent entry is present afterwards, which is what the "start at logon" choice shows.
bool applyAutostartAtStartup(Autostart &autostart, bool autorunChosen);

// The user ticked or unticked "start at logon": writes or removes the permanent entry (per user after
// start-up).
void followAutorunChoice(Autostart &autostart, bool chosen);
