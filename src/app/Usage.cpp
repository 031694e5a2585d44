#include "app/Usage.h"

#include "app/Command.h"

#include <sstream>

namespace usage {
namespace {

constexpr std::size_t kIndent = 2;
constexpr std::size_t kTextColumn = 20;

constexpr const char *kCopyright = "Copyright (c) 2026 Shotlyn developers";
constexpr const char *kLicence =
    "Shotlyn is free software under the MIT licence: you may use, copy, change and "
    "share it, provided the copyright and licence notice go with it. It comes with "
    "no warranty.";

// The switches of the commands, from the table the command line is read with.
std::vector<Entry> commandEntries() {
    std::vector<Entry> entries;
    for (const CommandSpelling &spelling : commandSpellings())
        entries.push_back({"--" + std::string(spelling.name), std::string(spelling.help)});
    return entries;
}

Usage describeCommandLine() {
    Usage u;
    u.program = "shotlyn";
    u.summary = "capture pictures, upload them to an image host and get the links";
    u.synopsis = {"[/portable] [--destination NAME] [--] [FILE...]",
                  "--upload [--destination NAME] [--] FILE...",
                  "--add-uploader [--allow-plain-http] FILE.sxcu", "ACTION"};
    u.description = "Captures pictures, uploads them to the image host and hands you the links.";
    u.sections = {
        {"Options",
         TermStyle::Syntax,
         "",
         {
             {"FILE...",
              "queue the files for upload; when Shotlyn already runs, the running instance takes them"},
             {"/portable", "keep settings, history and captures beside the program"},
             {"--upload FILE...", "upload the files without a window and print each direct link, one a line; "
                                  "failures go to standard error"},
             {"--destination NAME",
              "upload to this destination for this run: Imgur or the name of a custom uploader; with a "
              "window only when no other Shotlyn runs"},
             {"--add-uploader FILE.sxcu",
              "add a custom uploader (a .sxcu file) to the destinations and print the name it was stored "
              "under; an uploader file given as FILE is added the same way in the window"},
             {"--allow-plain-http", "with --add-uploader: accept an uploader that sends pictures and keys "
                                    "unencrypted (plain http:// to another machine)"},
             {"--", "end the options: the names after it are files, also those that begin with -"},
             {"--help, -h", "show this text"},
             {"--version", "show the version"},
         }},
        {"Actions", TermStyle::Syntax,
         "The running instance runs the action; when none runs, a new one starts and runs it once its window "
         "shows. "
         "Bind them to keys in the desktop's settings.",
         commandEntries()},
        {"Exit status",
         TermStyle::Plain,
         "",
         {
             {"0", "success; a start that hands its files to the running instance ends with 0 once it took "
                   "them"},
             {"1",
              "--upload: a file was not uploaded; --add-uploader: the file was not added; --destination: no "
              "destination of that name; files or an action: the running instance did not "
              "take them; a file name holding a double quote, which cannot be handed to the running "
              "instance; no display could be opened"},
             {"2", "an unknown option, or an option out of its place; --upload without a file"},
         }},
        {"Environment",
         TermStyle::Name,
         "",
         {
             {"SHOTLYN_API_URL", "the image service's API: scheme, host and optional port"},
             {"SHOTLYN_WEB_URL", "the image service's web site, for album and account pages"},
             {"SHOTLYN_SITE_URL",
              "the product's web site: the window title, the Referer and the version check"},
             {"SHOTLYN_SERVICE", "v3 (the image service's current API) or v2 (its old one), in place of the "
                                 "choice in destinations.json"},
             {"SHOTLYN_CLIENT_ID", "the Client ID of the application registered with the image service"},
             {"SHOTLYN_CLIENT_SECRET", "its Client secret, for the login through the current API"},
             {"SHOTLYN_ANON_KEY", "the application key for anonymous uploads through the old API"},
             {"SHOTLYN_CONSUMER_KEY", "the application's OAuth consumer key for the account"},
             {"SHOTLYN_CONSUMER_SECRET", "the application's OAuth consumer secret for the account"},
             {"SHOTLYN_G15_ADDRESS", "HOST[:PORT] of the g15daemon for the keyboard display"},
             {"XDG_DATA_HOME", "holds the data folder Shotlyn/ (default ~/.local/share)"},
             {"XDG_CONFIG_HOME", "holds the start-at-logon entry in autostart/ (default ~/.config)"},
             {"XDG_RUNTIME_DIR", "holds the lock and the socket of the running instance"},
             {"QT_LOGGING_RULES", "shotlyn.*=true writes diagnostics to standard error"},
         }},
        {"Files",
         TermStyle::Path,
         "With /portable the data files are in the program's folder instead.",
         {
             {"$XDG_DATA_HOME/Shotlyn/settings.xml", "the settings"},
             {"$XDG_DATA_HOME/Shotlyn/destinations.json",
              "where uploads go: the API, the application's keys and the custom uploaders (owner-only)"},
             {"$XDG_DATA_HOME/Shotlyn/SendLog.log", "the upload history"},
             {"$XDG_DATA_HOME/Shotlyn/Captures/", "captured pictures"},
             {"$XDG_DATA_HOME/Shotlyn/Backgrounds/", "background pictures for the window"},
             {"$XDG_CONFIG_HOME/autostart/Shotlyn.desktop", "starts Shotlyn at logon"},
             {"/etc/xdg/autostart/Shotlyn.desktop", "starts Shotlyn at logon for all users"},
         }},
        {"Copyright", TermStyle::Plain, std::string(kCopyright) + ". " + kLicence, {}},
    };
    return u;
}

std::vector<std::string> wrapWords(const std::string &text, std::size_t width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    std::string line;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void appendWrapped(std::string &out, const std::string &text, std::size_t column, std::size_t width) {
    const std::size_t room = width > column + 20 ? width - column : 20;
    for (const std::string &line : wrapWords(text, room))
        out += std::string(column, ' ') + line + '\n';
}

void appendEntry(std::string &out, const Entry &entry, std::size_t width) {
    out += std::string(kIndent, ' ') + entry.term;
    std::vector<std::string> lines =
        wrapWords(entry.text, width > kTextColumn + 20 ? width - kTextColumn : 20);
    std::size_t at = kIndent + entry.term.size();
    if (at + 2 > kTextColumn) {
        out += '\n';
        at = 0;
    }
    for (const std::string &line : lines) {
        out += std::string(kTextColumn - at, ' ') + line + '\n';
        at = 0;
    }
}

} // namespace

const Usage &commandLine() {
    static const Usage usage = describeCommandLine();
    return usage;
}

std::string versionText() {
    return std::string("Shotlyn " SHOTLYN_VERSION "\n") + kCopyright + '\n' +
           "Free software under the MIT licence; it comes with no warranty.\n";
}

std::string helpText(const Usage &usage, int width) {
    const auto columns = static_cast<std::size_t>(width);
    std::string out;
    std::string prefix = "Usage: ";
    for (const std::string &line : usage.synopsis) {
        out += prefix + usage.program + ' ' + line + '\n';
        prefix = std::string(prefix.size(), ' ');
    }
    out += '\n';
    appendWrapped(out, usage.description, 0, columns);
    for (const Section &section : usage.sections) {
        out += '\n' + section.title + ":\n";
        appendWrapped(out, section.lead, kIndent, columns);
        for (const Entry &entry : section.entries)
            appendEntry(out, entry, columns);
    }
    return out;
}

} // namespace usage
