#pragma once

// Directory listings as servers send them: MLSD facts, and LIST in the Unix and DOS formats.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/remote_entry.h"

namespace harrowdale {

// One MLSD line ("fact=value;...; name"). nullopt for lines that name no entry of the folder
// (the folder itself, its parent, garbage).
std::optional<RemoteEntry> ParseMlsdLine(std::string_view line);

// One LIST line in the Unix ("drwxr-xr-x 2 user group 4096 Jan  1 12:00 name") or DOS
// ("01-02-24  10:30AM  <DIR>  name") format. A Unix date without a year is placed in the
// twelve months up to now + 1 day (`now`: seconds since the epoch, UTC).
std::optional<RemoteEntry> ParseListLine(std::string_view line, int64_t now);

// A whole listing: lines split on LF (CR dropped), "." and ".." and unparsable lines left out.
std::vector<RemoteEntry> ParseListing(std::string_view text, bool mlsd, int64_t now);

}  // namespace harrowdale
