#pragma once

#include <string>

#include "project/task.h"
#include "project/watch_list.h"
#include "upload/upload_job.h"
#include "watch/change.h"
#include "watch/task_ignores.h"

namespace harrowdale {

// What DispatchChange reaches through its context: the project's task list and its upload queue.
struct DispatchContext {
    WatchList* tasks = nullptr;
    UploadPusher* uploads = nullptr;
    // The tasks' ignore files; null: none are read. Used on the watcher thread only.
    TaskIgnores* ignores = nullptr;
};

// folder, then "/" unless the folder is empty or already ends in "/" or "\", then name unchanged.
std::string JoinPath(const std::string& folder, const std::string& name);

// True for the extensions image reduction handles (.jpg .jpeg .png .bmp, any case). A file name
// longer than 255 bytes is never treated as an image.
bool HasImageExtension(const std::string& path);

// The ChangeCallback that turns a reported change into uploads; context is a DispatchContext*.
void DispatchChange(void* context, const WatchTarget* target, const std::string* name,
                    const std::string* newName, ChangeAction action);

}  // namespace harrowdale
