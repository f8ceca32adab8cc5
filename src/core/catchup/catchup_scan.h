#pragma once

// The files a task would send now: its folder walked with its subfolder rule, each name put
// through its filter, and only the accepted regular files looked at, once each. Links are looked
// through, as the upload does: a link to a file counts with its target's size and time, a link to
// a folder is not entered (the watcher does not enter it either).

#include <atomic>
#include <string>
#include <vector>

#include "catchup/catchup_record.h"
#include "project/task.h"

namespace harrowdale {

struct ScannedFile {
    std::string name;  // relative to the task's folder, "/"-separated
    FileMark mark;
};

// False when the task's folder itself cannot be listed (missing, not a folder, no permission):
// then nothing can be said about its files. Subfolders that cannot be read are skipped. A set
// `cancel` ends the walk early (the result is then incomplete and false is returned).
// below: only the files under this folder of the task's ("img/album"); names stay relative to
// the task's folder.
bool ScanTaskFolder(const Task& task, std::vector<ScannedFile>& out,
                    const std::atomic<bool>* cancel = nullptr, const std::string& below = {});

// The mark of one file (links looked through); none when it is not a regular file or is gone.
std::optional<FileMark> MarkOfFile(const std::string& path);

}  // namespace harrowdale
