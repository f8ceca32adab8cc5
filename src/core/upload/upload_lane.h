#pragma once

// One connection of an upload pass: a thread of its own that uploads, for one account, the jobs
// the upload thread hands it, one at a time. The upload thread decides what runs where; a lane only
// runs ProcessJob and says when it is free again. It lives for one pass, so its connection never
// outlives the pass.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "upload/upload_job.h"
#include "upload/upload_queue.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {

class UploadLane {
public:
    UploadLane(UploadQueue& queue, std::string account, RetryPause& pauses);
    // Finishes the job in hand, then ends the thread, which closes the connection.
    ~UploadLane();
    // Asks the thread to end after its job without waiting for it, so that the lanes of a pass
    // close their connections side by side rather than one after the other.
    void RequestQuit();
    UploadLane(const UploadLane&) = delete;
    UploadLane& operator=(const UploadLane&) = delete;

    // False when no thread could be started: then the lane takes no jobs.
    bool Start();
    const std::string& Account() const { return account_; }
    // Between Give and the end of that job's ProcessJob.
    bool Busy() const { return busy_.load(); }
    // Only while not busy.
    void Give(HandedJob job);
    // Its connection was one more than the server takes: it takes no further job.
    bool Retired() const { return retired_.load(); }

private:
    void Main();
    // What its connections opened ahead for a job that will not run here is undone.
    void DropAhead();

    UploadQueue& queue_;
    const std::string account_;
    // The thread's own: its accounts and its one connection.
    UploadWorkerState state_;
    std::mutex lock_;
    std::condition_variable given_;
    std::optional<HandedJob> job_;
    bool quit_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<bool> retired_{false};
    std::thread thread_;
};

}  // namespace harrowdale
