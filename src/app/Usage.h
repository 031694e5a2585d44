// Holds the command line as a user reads it, the one source of the --help text and of the manual page.
#pragma once

#include <string>
#include <vector>

// The command line as a user reads it. `shotlyn --help` prints it and the manual page shotlyn(1) is made from
// it, so the two never disagree.
namespace usage {

// How a section's terms are set in the manual page.
enum class TermStyle {
    Syntax, // switches bold, placeholders (FILE) italic
    Name,   // the whole term bold (environment variables)
    Path,   // the whole term italic (files)
    Plain,  // as it is (exit statuses)
};

struct Entry {
    std::string term;
    std::string text;
};

struct Section {
    std::string title;
    TermStyle style = TermStyle::Syntax;
    std::string lead; // a paragraph before the entries; may be empty
    std::vector<Entry> entries;
};

struct Usage {
    std::string program;
    std::string summary;               // one line, lower case, no full stop: the manual's NAME
    std::vector<std::string> synopsis; // each after the program's name
    std::string description;           // one paragraph
    std::vector<Section> sections;
};

const Usage &commandLine();

// The text for a terminal, wrapped at `width` columns.
std::string helpText(const Usage &usage, int width = 80);

// `shotlyn --version`: the version, the copyright and the licence.
std::string versionText();

} // namespace usage
