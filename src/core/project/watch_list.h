#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "project/task.h"

namespace harrowdale {

// The project's ordered task list. The lock is re-enterable because loading a project holds it
// for the whole read and appends under it; iteration takes it explicitly through Lock().
class WatchList {
public:
    WatchList() = default;
    virtual ~WatchList() = default;
    WatchList(const WatchList&) = delete;
    WatchList& operator=(const WatchList&) = delete;

    std::size_t Count() const;
    // A copy of the task at index; past the end, a default task.
    Task CopyAt(std::size_t index) const;
    void Append(const Task& task);
    // Past the end: ignored.
    void ReplaceAt(std::size_t index, const Task& task);
    // Past the end: ignored (a guard, the callers only pass valid rows).
    void RemoveAt(std::size_t index);
    void Clear();

    // For a whole pass over the tasks: hold the returned lock while calling Tasks().
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }
    // Only while the lock from Lock() is held.
    const std::vector<Task>& Tasks() const { return tasks_; }

private:
    mutable std::recursive_mutex mutex_;
    std::vector<Task> tasks_;
};

}  // namespace harrowdale
