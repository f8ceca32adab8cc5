#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/task.h"

namespace harrowdale {

// The pattern lists of the task's enabled groups, joined with ",".
std::string GroupPatterns(const Task& task);
// The patterns of the Scripts group, whether or not a task uses it.
std::string_view ScriptGroupPatterns();
// Include list or groups accept the name, and the exclude list does not reject it.
bool AcceptsFile(const Task& task, std::string_view name);
// True when any comma-separated item of the list matches the whole name.
bool MatchPatternList(std::string_view name, std::string_view list);
// The first comma-separated item of the list that matches the whole name, as it stands in the list
// (blanks included); none when no item matches. Lets a user be told why a file was or was not taken.
std::optional<std::string_view> FindMatchingPattern(std::string_view name, std::string_view list);
// One item: "*" any run (also "/"), "?" one character; case is folded only for the literal
// that directly follows a "*". Blanks at both ends of the item (and of every sub-pattern) are ignored.
bool MatchPattern(std::string_view name, std::string_view pattern);

}  // namespace harrowdale
