#include "app/Command.h"

#include <array>

namespace {

constexpr std::array kSpellings{
    CommandSpelling{Command::CaptureArea, "capture-area", "capture an area of the screen"},
    CommandSpelling{Command::CaptureAreaFrozen, "capture-area-frozen",
                    "capture an area of the screen as it was when the command came (menus and tool-tips "
                    "included)"},
    CommandSpelling{Command::CaptureActiveWindow, "capture-window", "capture the active window"},
    CommandSpelling{Command::PickWindow, "pick-window", "pick one of the open windows and capture it"},
    CommandSpelling{Command::Paste, "paste", "upload the picture on the clipboard"},
    CommandSpelling{Command::SelectFiles, "select-files", "choose files to upload"},
    CommandSpelling{Command::Raise, "raise", "bring the Shotlyn window to the front"},
    CommandSpelling{Command::Settings, "settings", "show the settings window"},
};

constexpr std::array kHotKeyCommands{Command::SelectFiles, Command::CaptureArea, Command::PickWindow,
                                     Command::CaptureActiveWindow, Command::Paste};

} // namespace

std::span<const CommandSpelling> commandSpellings() {
    return kSpellings;
}

std::optional<Command> commandNamed(std::string_view name) {
    for (const CommandSpelling &spelling : kSpellings) {
        if (spelling.name == name)
            return spelling.command;
    }
    return std::nullopt;
}

std::string_view commandName(Command command) {
    for (const CommandSpelling &spelling : kSpellings) {
        if (spelling.command == command)
            return spelling.name;
    }
    return {};
}

std::optional<Command> hotKeyCommand(int number) {
    if (number < 1 || number > int(kHotKeyCommands.size()))
        return std::nullopt;
    return kHotKeyCommands[std::size_t(number - 1)];
}
