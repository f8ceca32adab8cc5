/*
 * Works through one account's jobs on a thread of its own. Give puts a job into a slot guarded by
 * lock_ and wakes Main, which processes it, goes on with the job opened ahead or the queue's next
 * one until there is none, then reports itself free and waits again. Once asked to quit and with
 * the slot empty, Main settles its uploads and closes its connections.
 */
#include "upload/upload_lane.h"

#include <system_error>
#include <utility>

#include "upload/upload_queue.h"

namespace harrowdale {

UploadLane::UploadLane(UploadQueue& queue, std::string account, RetryPause& pauses)
    : queue_(queue), account_(std::move(account)), state_(pauses) {}

UploadLane::~UploadLane() {
    RequestQuit();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void UploadLane::RequestQuit() {
    {
        // Set under the lock, so it cannot fall between the waiting thread's check and its going
        // to sleep, which would lose the wake-up.
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    given_.notify_one();
}

bool UploadLane::Start() {
    try {
        thread_ = std::thread([this] { Main(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void UploadLane::Give(HandedJob job) {
    // Comes before the hand-over: set later, it could overwrite the false that Main stores after a
    // quick job, and an idle lane would look busy.
    busy_.store(true);
    {
        std::lock_guard guard(lock_);
        job_ = std::move(job);
    }
    given_.notify_one();
}

void UploadLane::Main() {
    for (;;) {
        HandedJob job;
        {
            std::unique_lock guard(lock_);
            // A job handed over is always done, even when the end was asked for in the same breath.
            given_.wait(guard, [this] { return job_.has_value() || quit_; });
            if (!job_) {
                break;
            }
            job = std::move(*job_);
            // A moved-from optional still holds a value; without the reset the next wait would end
            // at once on an emptied job.
            job_.reset();
        }
        for (;;) {
            ProcessJob(queue_, state_, std::move(job));
            std::optional<HandedJob> next;
            if (state_.ahead) {
                next = HandedJob{std::move(*state_.ahead), state_.aheadCleared};
                state_.ahead.reset();
                if (state_.retired || !queue_.MayGoOn(account_)) {
                    // Its part file goes before another connection may open it.
                    DropAhead();
                    queue_.FinishJob(next->job, UploadQueue::Outcome::Deferred);
                    next.reset();
                }
            } else if (!state_.retired) {
                next = queue_.NextJobFor(account_);
            }
            if (state_.retired) {
                retired_.store(true);
                break;
            }
            if (!next) {
                break;
            }
            job = std::move(*next);
        }
        // Nothing opened ahead stays on the server while the connection waits.
        DropAhead();
        busy_.store(false);
        queue_.LaneFree();
    }
    std::shared_ptr<UploadNotifier> notifier;
    {
        // The pointer is copied under the queue's lock and used after its release, so the listings
        // below do not hold that lock.
        std::lock_guard guard(queue_.lock_);
        notifier = queue_.notifier_;
    }
    for (auto& [account, entry] : state_.connections) {
        if (notifier && !entry.toSettle.empty()) {
            // Settling lists folders over these connections, so it comes before they are cleared.
            for (const std::string& folder : SettleUploads(*entry.connection, entry.toSettle, *notifier)) {
                queue_.SayUnlisted(account, folder);
            }
        }
        queue_.ConnectionClosed(account);
    }
    state_.connections.clear();
}

void UploadLane::DropAhead() {
    for (auto& [account, entry] : state_.connections) {
        entry.connection->DropAhead();
    }
}

}  // namespace harrowdale
