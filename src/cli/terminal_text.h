#pragma once

#include <string>

namespace harrowdale::cli {

// Server replies and file names reach a terminal: control characters (escape sequences among
// them) are shown as '?' so that nothing received can move the cursor or hide a line. CR LF
// becomes LF and trailing line feeds are dropped.
std::string ForTerminal(const std::string& text);

}  // namespace harrowdale::cli
