// The commands the user can give and their command-line spellings, one table for every way they arrive.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// What the user can ask the program to do, whichever way the request comes: a switch on the command line, a
// later start's message, a global hot-key, the keyboard display's buttons, the tray menu or a button.
enum class Command {
    SelectFiles,
    CaptureArea,
    CaptureAreaFrozen, // the area selected on the desktop as it was when the command came
    PickWindow,
    CaptureActiveWindow,
    Paste,
    Settings,
    Raise,
    OpenCapturesFolder,
};

// A command's spelling on the command line (without "--") and in a later start's message, and its line in
// `--help`. Commands without a spelling come only from the program's own controls.
struct CommandSpelling {
    Command command;
    std::string_view name;
    std::string_view help;
};

// Every spelled command, in the order `--help` lists them.
std::span<const CommandSpelling> commandSpellings();

// The command of a spelling ("capture-area"); nothing for an unknown one.
std::optional<Command> commandNamed(std::string_view name);
// The spelling of a command; empty for one that has none.
std::string_view commandName(Command command);

// The five global hot-keys are numbered 1 to 5 in the order of the settings window: select files, area,
// picker, active window, clipboard. Nothing for another number.
std::optional<Command> hotKeyCommand(int number);
