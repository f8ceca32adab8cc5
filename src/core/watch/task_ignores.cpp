/*
 * Answers whether a folder or file is ignored by the rules of the tasks on a folder. It keeps one
 * IgnoreFiles per folder path and .gitignore setting, created by For on first use and told by
 * Forget when a folder's rules must be read again.
 */
#include "watch/task_ignores.h"

namespace harrowdale {

TaskIgnores::TaskIgnores(const WatchList* tasks, std::function<void(const WatchTarget&)> reconsidered)
    : tasks_(tasks), reconsidered_(std::move(reconsidered)) {}

IgnoreFiles& TaskIgnores::For(const Task& task) {
    const bool git = task.options.honourGitignore;
    auto key = std::make_pair(task.source.path, git);
    auto found = files_.find(key);
    if (found == files_.end()) {
        // References to map elements stay valid when others are inserted, so the one returned
        // survives later calls.
        found = files_.emplace(key, IgnoreFiles(task.source.path, git)).first;
    }
    return found->second;
}

bool TaskIgnores::Ignored(const Task& task, const std::string& name, bool isDir) {
    return For(task).Ignored(name, isDir);
}

bool TaskIgnores::SkipFolder(const WatchTarget& target, const std::string& folder) {
    if (tasks_ == nullptr) {
        return false;
    }
    auto lock = tasks_->Lock();
    bool any = false;
    for (const Task& task : tasks_->Tasks()) {
        if (!SameFolder(task.source, target)) {
            continue;
        }
        if (!For(task).Ignored(folder, true)) {
            // One task that still wants the folder is enough to keep it; with no task on the
            // target, any stays false and nothing is skipped.
            return false;
        }
        any = true;
    }
    return any;
}

void TaskIgnores::Forget(const WatchTarget& target, const std::string& folder) {
    // Every tree that holds the folder, whichever name its task gave it.
    for (auto& [key, files] : files_) {
        // The key has no subfolder flag, so the target's own is used to make only the paths
        // decide.
        if (SameFolder(WatchTarget{key.first, target.includeSubfolders}, target)) {
            files.Forget(folder);
        }
    }
}

void TaskIgnores::Reconsidered(const WatchTarget& target) {
    if (reconsidered_) {
        reconsidered_(target);
    }
}

}  // namespace harrowdale
