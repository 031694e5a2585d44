#include "ManPage.h"

#include <cctype>

namespace manpage {
namespace {

bool isPlaceholder(const std::string &word) {
    if (word.empty())
        return false;
    for (const char c : word) {
        if (!std::isupper(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

std::string bold(const std::string &text) {
    return "\\fB" + escape(text) + "\\fR";
}
std::string italic(const std::string &text) {
    return "\\fI" + escape(text) + "\\fR";
}

// Switches and literal arguments bold, placeholders italic, brackets, commas and trailing dots as they are.
std::string markWord(const std::string &word) {
    if (word.empty())
        return word;
    if (word[0] == '-' || word[0] == '/')
        return bold(word);
    const std::size_t dots = word.find("...");
    const std::string name = word.substr(0, dots);
    if (isPlaceholder(name))
        return italic(name) + (dots == std::string::npos ? "" : word.substr(dots));
    return escape(word);
}

std::string markSyntax(const std::string &text) {
    std::string out;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '[' || c == ']' || c == ',') {
            out += markWord(word) + c;
            word.clear();
        } else {
            word += c;
        }
    }
    return out + markWord(word);
}

std::string markTerm(const std::string &term, usage::TermStyle style) {
    switch (style) {
    case usage::TermStyle::Syntax:
        return markSyntax(term);
    case usage::TermStyle::Name:
        return bold(term);
    case usage::TermStyle::Path:
        return italic(term);
    case usage::TermStyle::Plain:
        break;
    }
    return escape(term);
}

std::string upper(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string escape(const std::string &text) {
    std::string out;
    bool lineStart = true;
    bool inSwitch = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n' || text[i - 1] == '(';
        if (wordStart)
            inSwitch = c == '-';
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && inSwitch)
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string format(const usage::Usage &usage, const std::string &version) {
    const std::string name = usage.program;
    std::string out = ".TH " + upper(name) + " 1 \"\" \"Shotlyn " + version + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + escape(name) + " \\- " + escape(usage.summary) + '\n';
    out += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < usage.synopsis.size(); ++i)
        out += (i ? ".br\n" : "") + bold(name) + ' ' + markSyntax(usage.synopsis[i]) + '\n';
    out += ".SH DESCRIPTION\n" + escape(usage.description) + '\n';
    for (const usage::Section &section : usage.sections) {
        out += ".SH " + upper(section.title) + '\n';
        if (!section.lead.empty())
            out += escape(section.lead) + '\n';
        for (const usage::Entry &entry : section.entries)
            out += ".TP\n" + markTerm(entry.term, section.style) + '\n' + escape(entry.text) + '\n';
    }
    return out;
}

} // namespace manpage
