#pragma once

// Which entries of a server's listing the remote folder picker shows, and in which order.

#include <string>
#include <string_view>
#include <vector>

#include "connection/remote_entry.h"

namespace harrowdale {

// The directories of a listing by name, in ordinal UTF-16 order (a name that is the start of
// another comes first). Files are left out, and so is any name that is empty or holds a "/":
// such a name is a path some servers print, not a folder of this folder, and entering or deleting
// it would reach somewhere else. "." and ".." stay when the server reports them.
std::vector<std::string> FolderEntries(const std::vector<RemoteEntry>& listing);

// "." or "..": the folder itself or its parent, never a folder to choose or delete.
bool IsDotEntry(std::string_view name);

}  // namespace harrowdale
