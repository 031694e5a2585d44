#pragma once

#include "app/Usage.h"

#include <string>

// The manual page, in man(7) roff, of a command line's usage.
namespace manpage {

std::string format(const usage::Usage &usage, const std::string &version);

// Text as roff reads it literally: backslashes, leading dots and quotes, and the dashes of switches.
std::string escape(const std::string &text);

} // namespace manpage
