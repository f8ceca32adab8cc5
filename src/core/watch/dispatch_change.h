#pragma once

#include <string>
#include <vector>

#include "project/task.h"
#include "project/watch_list.h"
#include "upload/upload_job.h"
#include "watch/change.h"
#include "watch/skipped_types.h"
#include "watch/task_ignores.h"

namespace harrowdale {

// Where renames and deletions go when the server is to follow them (the session's mirror). Called
// on the watcher thread, outside the task-list lock; names are relative to the task's folder.
class ChangeMirror {
public:
    virtual ~ChangeMirror() = default;
    // oldName became newName (a folder with everything in it when folder is set), both inside the
    // task's folder and, for a file, both accepted by its filter. True: taken care of (a rename on
    // the server is queued, with the uploads it may still need); false: upload the new name.
    virtual bool Renamed(const Task& task, const std::string& oldName, const std::string& newName,
                         bool folder) = 0;
    // name (a file, or a folder with what it held) is gone from the task's folder, or no longer
    // accepted by its filter.
    virtual void Removed(const Task& task, const std::string& name) = 0;
    // Recorded files found gone when the project opened, all at once.
    virtual void RemovedWhileStopped(const Task& task, const std::vector<std::string>& names) = 0;
};

// What DispatchChange reaches through its context: the project's task list and its upload queue,
// and, when renames and deletions are followed on the server, the mirror.
struct DispatchContext {
    WatchList* tasks = nullptr;
    UploadPusher* uploads = nullptr;
    // The tasks' ignore files; null: none are read. Used on the watcher thread only.
    TaskIgnores* ignores = nullptr;
    ChangeMirror* mirror = nullptr;
    // Where files a task leaves alone for their type are counted; null: nowhere.
    SkippedTypes* skipped = nullptr;
};

// Queues the upload of one accepted file of the task: the remote name, the image rule and the
// task's folder (for links) as every upload of the task has them.
void PushTaskUpload(UploadPusher& uploads, const Task& task, const std::string& name);
// The upload job PushTaskUpload would queue, for a job that carries it for later.
UploadJob TaskUploadJob(const Task& task, const std::string& name);
// The remote path of a name below the task's folder.
std::string TaskRemotePath(const Task& task, const std::string& name);

// folder, then "/" unless the folder is empty or already ends in "/" or "\", then name unchanged.
std::string JoinPath(const std::string& folder, const std::string& name);

// The remote folder of a task as its jobs use it: a folder typed the Windows way ("\\www\\site")
// has "/" separators, and the spaces a typed text may carry at its ends are not part of it. Names
// below it keep every character they have.
std::string TaskRemoteFolder(const std::string& typed);

// True for the extensions image reduction handles (.jpg .jpeg .png .bmp, any case). A file name
// longer than 255 bytes is never treated as an image.
bool HasImageExtension(const std::string& path);

// The ChangeCallback that turns a reported change into uploads; context is a DispatchContext*.
void DispatchChange(void* context, const WatchTarget* target, const std::string* name,
                    const std::string* newName, ChangeAction action);

}  // namespace harrowdale
