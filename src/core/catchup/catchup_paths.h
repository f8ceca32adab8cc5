#pragma once

// Where a task's catch-up record lives. A task is known by the project file it belongs to and by
// everything that decides which files it sends where: its folder and subfolder rule, its account
// and remote folder, and its filter. Change any of these and it is a new task with a new record
// (its first open records without sending), so a record never claims a file is on a server, or in
// a remote folder, it was never sent to.

#include <string>

#include "project/task.h"

namespace harrowdale {

// "$XDG_STATE_HOME/harrowdale" when XDG_STATE_HOME is an absolute path, else
// "$HOME/.local/state/harrowdale"; empty when neither can be found.
std::string CatchUpStateFolder();

// The project's path as records name it: absolute, with links resolved when the file exists, so
// the same project opened by another path finds the same records.
std::string CanonicalProjectPath(const std::string& projectPath);

// "<project hash>-<task hash>.state": 16 hexadecimal digits each. Every record of one project
// starts with the same prefix (CatchUpProjectPrefix), so the records of tasks it no longer has
// can be found.
std::string CatchUpRecordName(const std::string& canonicalProject, const Task& task);
std::string CatchUpProjectPrefix(const std::string& canonicalProject);

}  // namespace harrowdale
