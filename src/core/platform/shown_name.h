#pragma once

// File names, folder names and paths come from whoever can create a file in a watched folder or on
// a server. Shown as they are, a name holding a line feed prints lines of its own ("Will retry
// uploads to A in 300 s: …" that no server said), and one holding an escape sequence moves a
// terminal's cursor. Every place that shows a name, in the window or on a terminal, shows it
// through here.

#include <string>
#include <string_view>

namespace harrowdale {

// The name with every control character written out: "\n", "\r", "\t", and "\xHH" for the
// other C0 bytes, DEL, the C1 controls (U+0080 to U+009F) and each byte that is not UTF-8.
// Anything else (a backslash too: a plain character of names here) is kept as it is.
std::string ShownName(std::string_view name);

}  // namespace harrowdale
