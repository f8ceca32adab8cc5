#pragma once

// Starting the program when the user logs in: an XDG autostart entry that runs it in the tray.
// The entry is the whole switch; the "runatstartup" setting only remembers the settings box.

#include <cstddef>
#include <string>
#include <string_view>

namespace harrowdale {

// A program path of this many characters (UTF-16 units) or more is never written into the
// entry: the entry is removed instead, as it always has been for such paths.
inline constexpr std::size_t kMaxAutostartPathLength = 260;

// "$XDG_CONFIG_HOME/autostart/harrowdale.desktop"; without an absolute XDG_CONFIG_HOME,
// "~/.config/autostart/harrowdale.desktop".
std::string AutostartEntryPath();

// The running program's absolute path; empty when it cannot be found.
std::string OwnProgramPath();

// The desktop entry that starts `programPath` with "-tray". The path is quoted as the Desktop
// Entry Specification asks, so no character of it can split the command or expand into another.
std::string AutostartEntryText(std::string_view programPath);

// Writes (atomically) or removes the entry at `entryPath`. With start on, an empty path or one of
// kMaxAutostartPathLength characters or more removes the entry too. A missing entry is no error.
// False only when the entry is to be written and its folder cannot be created.
bool SetRunAtStartup(bool start, std::string_view programPath, const std::string& entryPath);
// The same for the running program and AutostartEntryPath().
bool SetRunAtStartup(bool start);

}  // namespace harrowdale
