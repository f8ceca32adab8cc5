#pragma once

// The version-5 options of a task as the project file holds them: a list of name/value texts, so a
// later option is one more name rather than another version.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/task.h"

namespace harrowdale {

using OptionEntries = std::vector<std::pair<std::string, std::string>>;

// The entries to write: only options that differ from their default, then the unknown ones as read.
OptionEntries EncodeTaskOptions(const TaskOptions& options);

// Options from the entries read. An entry whose name is not known, or whose value cannot be read, is
// kept in `unknown` and changes nothing, so a newer writer's file still opens and saves unchanged.
TaskOptions DecodeTaskOptions(const OptionEntries& entries);

// "default", "keep", or the file and folder modes in octal ("644,755"). The text `project` and the
// settings print, and what the command line takes.
std::string PermissionsText(const ServerPermissions& permissions);
// Reads the same forms; execScripts is left as it is in `base`. Modes above 07777 are refused.
std::optional<ServerPermissions> ParsePermissions(std::string_view text, ServerPermissions base = {});

}  // namespace harrowdale
