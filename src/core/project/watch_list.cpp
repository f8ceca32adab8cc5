/*
 * Guards a task vector with one recursive mutex that each method takes for itself, so a thread
 * already holding Lock() can call them too. Index check and access share one lock, but an index
 * from an earlier Count may be stale.
 */
#include "project/watch_list.h"

namespace harrowdale {

std::size_t WatchList::Count() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

Task WatchList::CopyAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= tasks_.size()) {
        return Task{};
    }
    return tasks_[index];
}

void WatchList::Append(const Task& task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(task);
}

void WatchList::ReplaceAt(std::size_t index, const Task& task) {
    std::lock_guard lock(mutex_);
    if (index < tasks_.size()) {
        tasks_[index] = task;
    }
}

void WatchList::RemoveAt(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (index < tasks_.size()) {
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void WatchList::Clear() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

}  // namespace harrowdale
