// Reads what a start is asked to do from its command line, and numbers the messages between instances.
#pragma once

#include "app/Command.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The identifier of the message that carries a second start's command line (WM_COPYDATA's dwData).
constexpr quint32 kForwardId = 22507;
// The window messages that travel between instances.
constexpr quint32 kMsgCopyData = 0x4A; // the forwarded command line
constexpr quint32 kMsgRaise = 0x40A;   // bring the window to the front, wParam kForwardId
constexpr quint32 kMsgAction = 0x8001; // run a command, its command-line spelling in the data

// What a start is asked to do. A mode's switch comes first on the line; "--" ends the options, so the names
// after it are files even when they start with "-".
struct StartRequest {
    enum class Mode {
        Window,        // the program with its window; a command may come with it
        Help,          // --help, -h
        Version,       // --version
        Upload,        // --upload FILE...
        KeepClipboard, // --keep-clipboard: holds the text an ending instance leaves on the clipboard
        AddUploader,   // --add-uploader FILE [--allow-plain-http]
        BadUsage,      // an option that is unknown or out of its place
    };
    Mode mode = Mode::Window;
    std::optional<Command> command; // the command switch ("--capture-area", ...)
    QStringList params;             // the files and "/portable", without the switches and "--"
    QString destination;            // --destination NAME: where this run's uploads go; empty: as stored
    bool allowPlainHttp = false;    // --allow-plain-http (with --add-uploader)
    QString problem;                // BadUsage: what is wrong, naming the option
};

StartRequest parseStartRequest(const QStringList &args);
// The command of a spelling without its "--" ("capture-area"), as a later start's message carries it.
std::optional<Command> commandNamed(const QString &name);

enum class InstanceRole {
    First,      // no other instance runs: everything runs
    Forwarding, // hands its parameters to the first instance and ends
    Extra,      // runs beside the first instance, without hot-keys and history log
};

// True when any parameter equals text, both compared in lower case.
bool hasParam(const QStringList &params, const QString &text);

InstanceRole decideRole(bool anotherInstanceRuns, const QStringList &params);

// A second start's parameters with relative file names made absolute against its working folder, since the
// first instance runs in another folder. The switch "/portable" stays as it is.
QStringList absoluteParams(const QStringList &params, const QString &workingFolder);

// Each parameter in double quotes followed by CR LF.
QString forwardText(const QStringList &params);
// The first parameter that the forwarded text cannot carry (the receiver splits at double quotes, so only one
// leading and one trailing quote may surround a name); empty when all can go.
QString unforwardableParam(const QStringList &params);
// The text in UTF-16 (native byte order) followed by one NUL character.
QByteArray copyDataBuffer(const QString &text);
// The text of a received buffer, up to its first NUL character and never beyond the buffer.
QString copyDataText(const QByteArray &buffer);

// The pieces of a forwarded text, split at its double quotes, that name existing files.
QStringList filesFromForwardedText(const QString &text);
// The command-line parameters, less one leading and one trailing double quote, that name existing files.
QStringList filesFromParams(const QStringList &params);

// The data folder, ending in "/": appDataFolder + "Shotlyn/", or programFolder with "/portable".
QString resolveDataFolder(const QStringList &params, const QString &appDataFolder,
                          const QString &programFolder);

// A window's top-left corner moved back onto the virtual desktop; only the corner is tested.
QPoint moveOntoDesktop(QPoint topLeft, const QRect &desktop);
