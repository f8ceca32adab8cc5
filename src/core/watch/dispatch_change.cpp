#include "watch/dispatch_change.h"

#include <sys/stat.h>
#include <algorithm>

#include <cctype>
#include <vector>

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

void DispatchChange(void* context, const WatchTarget* target, const std::string* name,
                    const std::string* newName, ChangeAction action) {
    auto* dispatch = static_cast<DispatchContext*>(context);
    if (!dispatch || !dispatch->tasks || !dispatch->uploads || !target || !name) {
        return;
    }
    // A rename is how many editors save (write a temporary file, rename it over the original), so
    // the new name of a rename is uploaded exactly like an added file: filter, folder test, image
    // test all look at the new name. Removals and the old name of a rename queue nothing.
    const std::string* subject = name;
    if (action == ChangeAction::RenamedNewName) {
        if (!newName) {
            return;
        }
        subject = newName;
    } else if (action != ChangeAction::Added && action != ChangeAction::Modified) {
        return;
    }
    std::vector<Task> matching;
    {
        auto lock = dispatch->tasks->Lock();
        for (const Task& task : dispatch->tasks->Tasks()) {
            // The ignore files decide first: what they leave out is never sent, whatever the
            // task's groups and lists say.
            if (SameFolder(task.source, *target) &&
                !(dispatch->ignores != nullptr && dispatch->ignores->Ignored(task, *subject, false)) &&
                AcceptsFile(task, *subject)) {
                matching.push_back(task);
            }
        }
    }
    // Pushed after the task-list lock is released: the queue takes its own lock.
    for (const Task& task : matching) {
        const std::string local = JoinPath(task.source.path, *subject);
        // A remote folder may be typed the Windows way ("\\www\\site"); the name is a Linux file
        // name, in which a backslash is an ordinary character, and stays as it is.
        std::string remoteFolder = task.remoteFolder;
        std::replace(remoteFolder.begin(), remoteFolder.end(), '\\', '/');
        const std::string remote = JoinPath(remoteFolder, *subject);
        struct stat st {};
        if (::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;  // folders are never uploaded; a name already gone is still queued
        }
        // The task's folder travels with the job: a link is uploaded only when it points inside.
        if (task.reduceImages != 0 && HasImageExtension(local)) {
            dispatch->uploads->PushImage(task.account, local, remote, task.maxWidth, task.maxHeight, 0,
                                         task.source.path);
        } else {
            dispatch->uploads->Push(task.account, local, remote, 0, task.source.path);
        }
    }
}

}  // namespace harrowdale
