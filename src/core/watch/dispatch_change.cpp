#include "watch/dispatch_change.h"

#include <sys/stat.h>
#include <algorithm>

#include <cctype>
#include <vector>

#include "catchup/catchup_scan.h"
#include "watch/file_filter.h"

namespace harrowdale {
namespace {

constexpr std::size_t kMaxNamePart = 255;

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string TaskRemoteFolder(const std::string& typed) {
    std::string folder = typed;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t first = 0;
    while (first < folder.size() && edge(folder[first])) {
        ++first;
    }
    std::size_t last = folder.size();
    while (last > first && edge(folder[last - 1])) {
        --last;
    }
    return folder.substr(first, last - first);
}

bool HasImageExtension(const std::string& path) {
    // The last component only; "/" is the separator here, so "a.png/b" has no extension.
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    // The stem and the extension each had to fit in 255 characters to be looked at at all.
    if (dot > kMaxNamePart || file.size() - dot > kMaxNamePart) {
        return false;
    }
    const std::string extension = file.substr(dot);
    for (const char* image : {".jpg", ".jpeg", ".png", ".bmp"}) {
        if (EqualsIgnoringCase(extension, image)) {
            return true;
        }
    }
    return false;
}

std::string TaskRemotePath(const Task& task, const std::string& name) {
    // The name is a Linux file name, in which a backslash is an ordinary character, and stays
    // as it is.
    return JoinPath(TaskRemoteFolder(task.remoteFolder), name);
}

UploadJob TaskUploadJob(const Task& task, const std::string& name) {
    UploadJob job;
    job.account = task.account;
    job.localPath = JoinPath(task.source.path, name);
    job.remotePath = TaskRemotePath(task, name);
    // The task's folder travels with the job: a link is uploaded only when it points inside.
    job.watchedFolder = task.source.path;
    job.permissions = task.options.permissions;
    if (task.reduceImages != 0 && HasImageExtension(job.localPath)) {
        job.flags = kReduceBeforeUpload;
        job.maxWidth = task.maxWidth;
        job.maxHeight = task.maxHeight;
    }
    return job;
}

void PushTaskUpload(UploadPusher& uploads, const Task& task, const std::string& name) {
    const UploadJob job = TaskUploadJob(task, name);
    if (job.flags & kReduceBeforeUpload) {
        uploads.PushImage(job.account, job.localPath, job.remotePath, job.maxWidth, job.maxHeight, 0,
                          job.watchedFolder, job.permissions);
    } else {
        uploads.Push(job.account, job.localPath, job.remotePath, 0, job.watchedFolder, job.permissions);
    }
}

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every accepted file under the folder, as if each had been added.
void PushFolderUploads(UploadPusher& uploads, const Task& task, const std::string& folder) {
    if (!task.source.includeSubfolders) {
        return;
    }
    std::vector<ScannedFile> files;
    ScanTaskFolder(task, files, nullptr, folder);
    std::sort(files.begin(), files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.name < b.name; });
    for (const ScannedFile& file : files) {
        PushTaskUpload(uploads, task, file.name);
    }
}

}  // namespace

void DispatchChange(void* context, const WatchTarget* target, const std::string* name,
                    const std::string* newName, ChangeAction action) {
    auto* dispatch = static_cast<DispatchContext*>(context);
    if (!dispatch || !dispatch->tasks || !dispatch->uploads || !target || !name) {
        return;
    }
    if (action == ChangeAction::RenamedNewName && !newName) {
        return;
    }
    if (action == ChangeAction::RenamedOldName) {
        return;
    }
    std::vector<Task> matching;
    {
        auto lock = dispatch->tasks->Lock();
        for (const Task& task : dispatch->tasks->Tasks()) {
            if (SameFolder(task.source, *target)) {
                matching.push_back(task);
            }
        }
    }
    // The ignore files decide first: what they leave out is never sent, whatever the task's groups
    // and lists say.
    auto accepts = [&](const Task& task, const std::string& file) {
        return !(dispatch->ignores != nullptr && dispatch->ignores->Ignored(task, file, false)) &&
               AcceptsFile(task, file);
    };
    // A file the task leaves alone for its type is counted, so the user can be told; one its
    // ignore files leave out is no one's business.
    auto countSkipped = [&](const Task& task, const std::string& file) {
        if (dispatch->skipped == nullptr ||
            (dispatch->ignores != nullptr && dispatch->ignores->Ignored(task, file, false))) {
            return;
        }
        if (auto pattern = SkippedTypePattern(task, file); pattern && !IsFolder(JoinPath(task.source.path, file))) {
            dispatch->skipped->Add(task, *pattern, file);
        }
    };
    // Worked on after the task-list lock is released: the queue and the mirror take locks of
    // their own.
    for (const Task& task : matching) {
        if (action == ChangeAction::Removed) {
            if (dispatch->mirror && task.options.mirrorDeletes) {
                dispatch->mirror->Removed(task, *name);
            }
            continue;
        }
        if (action != ChangeAction::RenamedNewName) {
            // Added or modified. Folders are never uploaded; a name already gone is still queued.
            if (accepts(task, *name)) {
                if (!IsFolder(JoinPath(task.source.path, *name))) {
                    PushTaskUpload(*dispatch->uploads, task, *name);
                }
            } else {
                countSkipped(task, *name);
            }
            continue;
        }
        // A rename. Many editors save this way (write a temporary file, rename it over the
        // original): a new name the task accepts, from an old one it does not, is an upload of the
        // new name exactly as if it had been added.
        if (IsFolder(JoinPath(task.source.path, *newName))) {
            if (!task.source.includeSubfolders ||
                (dispatch->ignores != nullptr && dispatch->ignores->Ignored(task, *newName, true))) {
                continue;
            }
            if (dispatch->mirror && dispatch->mirror->Renamed(task, *name, *newName, /*folder=*/true)) {
                continue;
            }
            // The files under the new name are new files to the server.
            PushFolderUploads(*dispatch->uploads, task, *newName);
            if (dispatch->mirror && task.options.mirrorDeletes) {
                dispatch->mirror->Removed(task, *name);
            }
            continue;
        }
        const bool oldAccepted = accepts(task, *name);
        const bool newAccepted = accepts(task, *newName);
        if (newAccepted) {
            if (!(oldAccepted && dispatch->mirror &&
                  dispatch->mirror->Renamed(task, *name, *newName, /*folder=*/false))) {
                PushTaskUpload(*dispatch->uploads, task, *newName);
                if (oldAccepted && dispatch->mirror && task.options.mirrorDeletes) {
                    dispatch->mirror->Removed(task, *name);
                }
            }
        } else {
            countSkipped(task, *newName);
            if (oldAccepted && dispatch->mirror && task.options.mirrorDeletes) {
                // Moved out of the filter: the server keeps no copy of what the task no longer takes.
                dispatch->mirror->Removed(task, *name);
            }
        }
    }
}

}  // namespace harrowdale
