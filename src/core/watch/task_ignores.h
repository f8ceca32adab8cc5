#pragma once

// The ignore files of the project's task folders as the watcher thread sees them: read once, kept
// until the watcher sees one of them change.

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "project/watch_list.h"
#include "watch/folder_ignore.h"
#include "watch/ignore_files.h"

namespace harrowdale {

class TaskIgnores : public FolderIgnore {
public:
    // tasks must outlive this. reconsidered: told the folder whose rules changed (may be empty).
    explicit TaskIgnores(const WatchList* tasks,
                         std::function<void(const WatchTarget&)> reconsidered = nullptr);

    // name relative to the task's folder. Only while nothing else uses this object.
    bool Ignored(const Task& task, const std::string& name, bool isDir);

    bool SkipFolder(const WatchTarget& target, const std::string& folder) override;
    void Forget(const WatchTarget& target, const std::string& folder) override;
    void Reconsidered(const WatchTarget& target) override;

private:
    IgnoreFiles& For(const Task& task);

    const WatchList* tasks_;
    std::function<void(const WatchTarget&)> reconsidered_;
    // By folder path and whether .gitignore counts: tasks on one folder with the same setting share.
    std::map<std::pair<std::string, bool>, IgnoreFiles> files_;
};

}  // namespace harrowdale
