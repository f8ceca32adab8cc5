#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.h"
#include "project/task.h"
#include "watch/change.h"
#include "watch/inotify_watch_set.h"

namespace harrowdale {

enum class WatchRequestKind : int32_t { Stop = 1, Add = 2, Remove = 3 };

struct WatchRequest {
    WatchRequestKind kind = WatchRequestKind::Stop;
    WatchTarget target;  // empty for Stop
};

// What the watcher thread last published, for a window or a test to look at.
struct WatcherStatus {
    bool running = false;
    std::vector<WatchedFolderState> folders;  // in the order they were first added
    std::size_t directoryWatches = 0;         // inotify watches held, all folders together
    uint64_t requestsHandled = 0;             // since the thread started
    uint64_t changesSeen = 0;                 // changes read from the kernel, reported or not (paused)
};

// Watches folders on one thread and reports each change through a callback. Requests are queued
// and never wait for the thread; only StopWatching waits for it to end.
class FolderWatcher {
public:
    FolderWatcher() = default;
    virtual ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts the thread. Requests queued while no thread ran are dropped: they belonged to the
    // project before. notice may be null. Fails (with the reason) when the thread cannot run.
    Expected<void, std::string> StartWatching(ChangeCallback callback, void* context,
                                              WatcherNoticeCallback notice = nullptr);
    // Queues Stop and waits for the thread to end. Returns the thread's own failure, if its wait
    // failed before it was asked to stop.
    Expected<void, std::string> StopWatching();
    // Folders it leaves out are not watched; set before StartWatching, null for none. It must
    // outlive the thread, which alone uses it.
    void SetIgnore(FolderIgnore* ignore) { ignore_ = ignore; }
    void AddFolder(const WatchTarget& target);
    void RemoveFolder(const WatchTarget& target);

    // Changes are reported only while true. Changes that happen while it is false are never
    // reported afterwards.
    std::atomic<bool> enabled{true};

    WatcherStatus Status() const;
    std::size_t QueuedRequests() const;

private:
    void Queue(WatchRequest request);
    bool TakeRequest(WatchRequest& request);
    void Run(int controlFd, int inotifyFd, ChangeCallback callback, void* context,
             WatcherNoticeCallback notice);
    void Publish(const InotifyWatchSet& set, uint64_t handled, uint64_t changesSeen);

    mutable std::mutex lock_;  // guards requests_ and controlFd_
    std::deque<WatchRequest> requests_;
    int controlFd_ = -1;

    mutable std::mutex statusLock_;
    WatcherStatus status_;
    std::string failure_;

    FolderIgnore* ignore_ = nullptr;
    std::thread thread_;
};

}  // namespace harrowdale
