#include "upload/upload_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {
namespace {

// Gone for good, not merely unreadable: a job for it can only wait for ever.
bool FileGone(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

UploadQueue::UploadQueue(SettingsStore* store)
    : store_(store != nullptr ? store : &SettingsStore::Default()),
      worker_(std::make_unique<UploadWorkerState>()) {
    // One event for the queue's whole life: a push may come before the thread starts or while it
    // stops, and must never write to a descriptor that is being closed.
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UploadQueue::~UploadQueue() {
    StopWorker();
    if (wakeEvent_ >= 0) {
        ::close(wakeEvent_);
    }
}

std::string UploadQueue::Key(const std::string& localPath, const std::string& remotePath) {
    // Length-prefixed, so no pair of paths can run together into another pair's key.
    const std::size_t length = localPath.size();
    std::string key;
    key.reserve(sizeof length + length + remotePath.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(localPath);
    key.append(remotePath);
    return key;
}

void UploadQueue::Push(const std::string& account, const std::string& localPath,
                       const std::string& remotePath, uint32_t, const std::string& watchedFolder) {
    AddJob(account, localPath, remotePath, 0, 100, 100, watchedFolder);
}

void UploadQueue::PushImage(const std::string& account, const std::string& localPath,
                            const std::string& remotePath, int32_t maxWidth, int32_t maxHeight, uint32_t,
                            const std::string& watchedFolder) {
    AddJob(account, localPath, remotePath, kReduceBeforeUpload, maxWidth, maxHeight, watchedFolder);
}

void UploadQueue::AddJob(const std::string& account, const std::string& localPath, std::string remotePath,
                         uint32_t flags, int32_t maxWidth, int32_t maxHeight,
                         const std::string& watchedFolder) {
    // Both paths are kept as they are: here a backslash is part of a file name, and the remote
    // folder a user typed the Windows way was given "/" separators when the job was built.
    // Built before the lock: the watcher thread should hold it for the lookup alone.
    std::string key = Key(localPath, remotePath);
    {
        std::lock_guard guard(lock_);
        auto [found, added] = jobKeys_.insert(std::move(key));
        if (!added) {
            // The file changed again after its upload began: what is being sent may be the old
            // content, or a mix. The upload thread sees the mark when the upload ends.
            if (inHand_ && *found == inHandKey_) {
                inHandAgain_ = true;
            }
            return;
        }
        jobs_.push_back(
            UploadJob{account, localPath, std::move(remotePath), flags, maxWidth, maxHeight, watchedFolder});
        status_.pending = jobs_.size();
        ++status_.wakeups;
        ++status_.changes;
    }
    changed_.notify_all();
    Wake();
}

void UploadQueue::Wake() {
    if (wakeEvent_ >= 0 && !wakePending_.exchange(true)) {
        uint64_t one = 1;
        // A full counter already means "wake up"; nothing is lost when this write fails.
        (void)!::write(wakeEvent_, &one, sizeof one);
    }
}

bool UploadQueue::WaitForWake(std::chrono::milliseconds timeout, bool& woken) {
    pollfd pfd{wakeEvent_, POLLIN, 0};
    int ready;
    woken = false;
    do {
        ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return false;
    }
    if (ready > 0) {
        uint64_t count;
        // Reading resets the event, as an auto-reset event would. The flag is cleared only after
        // the read: a push in between is still seen, because the pass reads the jobs afterwards.
        (void)!::read(wakeEvent_, &count, sizeof count);
        wakePending_.store(false);
        woken = true;
    }
    return true;
}

bool UploadQueue::StartWorker(const std::string& serversKeyPath) {
    if (workerThread_.joinable() || wakeEvent_ < 0) {
        return false;
    }
    serversKeyPath_ = serversKeyPath;
    try {
        workerThread_ = std::thread([this] { WorkerMain(); });
    } catch (const std::system_error&) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        status_.workerRunning = true;
        ++status_.changes;
    }
    changed_.notify_all();
    return true;
}

void UploadQueue::StopWorker() {
    stopping_.store(true);
    Wake();
    if (workerThread_.joinable()) {
        workerThread_.join();
    }
    {
        std::lock_guard guard(lock_);
        jobs_.clear();
        jobKeys_.clear();
        status_.pending = 0;
        status_.workerRunning = false;
        status_.inPass = false;
        inHand_ = false;
        inHandAgain_ = false;
        ++status_.changes;
    }
    changed_.notify_all();
    worker_->accounts.clear();
    // Another project starts afresh: its accounts have not failed yet.
    worker_->pauses.Clear();
    worker_->soundOwed = false;
    stopping_.store(false);
}

void UploadQueue::RemoveJob(std::size_t position) {
    {
        std::lock_guard guard(lock_);
        if (position >= jobs_.size()) {
            return;
        }
        jobKeys_.erase(Key(jobs_[position].localPath, jobs_[position].remotePath));
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(position));
        status_.pending = jobs_.size();
        ++status_.changes;
    }
    changed_.notify_all();
}

void UploadQueue::CloseConnections() {
    worker_->connections.clear();
}

void UploadQueue::DropClosedConnections() {
    auto& connections = worker_->connections;
    for (auto it = connections.begin(); it != connections.end();) {
        it = it->second.connection->StillOpen() ? std::next(it) : connections.erase(it);
    }
}

void UploadQueue::SetActive(bool active) {
    active_.store(active);
    if (active) {
        // Paused jobs need not wait for the next time-out to get going again.
        Wake();
    }
}

void UploadQueue::SetNotifier(std::shared_ptr<UploadNotifier> notifier) {
    std::lock_guard guard(lock_);
    notifier_ = std::move(notifier);
}

void UploadQueue::SetTimeouts(const FtpTimeouts& timeouts) {
    std::lock_guard guard(lock_);
    timeouts_ = timeouts;
}

std::size_t UploadQueue::PendingJobs() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
}

std::vector<UploadJob> UploadQueue::PendingJobList() const {
    std::lock_guard guard(lock_);
    return {jobs_.begin(), jobs_.end()};
}

UploadQueueStatus UploadQueue::Status() const {
    std::lock_guard guard(lock_);
    return status_;
}

UploadQueueStatus UploadQueue::WaitForChange(const UploadQueueStatus& seen,
                                             std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return status_.changes != seen.changes; });
    return status_;
}

void UploadQueue::BeginTransfer(std::size_t position) {
    std::lock_guard guard(lock_);
    if (position < jobs_.size()) {
        inHandKey_ = Key(jobs_[position].localPath, jobs_[position].remotePath);
        inHand_ = true;
        inHandAgain_ = false;
    }
}

bool UploadQueue::FinishJob(std::size_t position, Outcome outcome) {
    bool stays = outcome == Outcome::Kept;
    {
        std::lock_guard guard(lock_);
        // Pushed again during the upload: that push would have queued a job of its own at the end.
        const bool again = inHand_ && inHandAgain_;
        inHand_ = false;
        inHandAgain_ = false;
        switch (outcome) {
            case Outcome::Uploaded:
                ++status_.uploaded;
                break;
            case Outcome::Changed:
                ++status_.resent;
                break;
            case Outcome::GivenUp:
            case Outcome::Vanished:
                ++status_.givenUp;
                break;
            case Outcome::Kept:
                ++status_.kept;
                break;
        }
        if (!stays && position < jobs_.size()) {
            const auto at = jobs_.begin() + static_cast<std::ptrdiff_t>(position);
            if (outcome == Outcome::Changed || again) {
                UploadJob job = std::move(*at);
                jobs_.erase(at);
                jobs_.push_back(std::move(job));
                if (outcome != Outcome::Changed) {
                    ++status_.resent;
                }
            } else {
                jobKeys_.erase(Key(at->localPath, at->remotePath));
                jobs_.erase(at);
            }
            status_.pending = jobs_.size();
        }
        ++status_.changes;
    }
    changed_.notify_all();
    return stays;
}

void UploadQueue::SoundWhenEmptied(Outcome outcome) {
    UploadWorkerState& worker = *worker_;
    if (outcome == Outcome::Uploaded) {
        worker.soundOwed = true;
    }
    if (!worker.soundOwed) {
        return;
    }
    // Judged under the queue's lock, so a push racing with the last upload is seen: the sound
    // means the queue really is empty. A job dropped because its file is gone ends a run as well
    // as an upload does; one given up after a failure does not, and the run's sound is lost.
    std::lock_guard guard(lock_);
    if (!jobs_.empty()) {
        return;
    }
    worker.soundOwed = false;
    if ((outcome == Outcome::Uploaded || outcome == Outcome::Vanished) && notifier_ &&
        AppSettings(*store_).PlayUploadSound()) {
        notifier_->UploadsFinished();
    }
}

std::chrono::milliseconds UploadQueue::NextWait() const {
    auto pause = worker_->pauses.UntilNextEnd(RetryPause::Clock::now());
    if (!pause) {
        return kPassInterval;
    }
    return std::min(kPassInterval, std::chrono::ceil<std::chrono::milliseconds>(*pause));
}

void UploadQueue::SetInPass(bool inPass) {
    {
        std::lock_guard guard(lock_);
        status_.inPass = inPass;
        if (!inPass) {
            ++status_.passes;
        }
        ++status_.changes;
    }
    changed_.notify_all();
}

void UploadQueue::WorkerMain() {
    for (;;) {
        // A connection never outlives its pass: servers drop idle sessions, and a fresh login
        // picks up changed account settings.
        CloseConnections();
        bool woken = false;
        if (!WaitForWake(NextWait(), woken) || stopping_.load()) {
            break;
        }
        if (!active_.load() || PendingJobs() == 0) {
            continue;
        }
        SetInPass(true);
        std::size_t i = 0;
        for (;;) {
            while (!stopping_.load()) {
                UploadJob job;
                {
                    std::lock_guard guard(lock_);
                    if (i >= jobs_.size()) {
                        break;
                    }
                    job = jobs_[i];
                }
                // An account that failed for a reason that may pass waits out its pause; its
                // jobs keep their places.
                if (worker_->pauses.Waiting(job.account, RetryPause::Clock::now())) {
                    ++i;
                    continue;
                }
                // A file that is gone has nothing to send (an editor's temporary file often goes
                // before its turn comes); a new save queues it again.
                if (FileGone(job.localPath)) {
                    FinishJob(i, Outcome::Vanished);
                    SoundWhenEmptied(Outcome::Vanished);
                    continue;
                }
                // A file another program is still writing waits for a later pass without a word.
                if (worker_->busyCheck.IsBusy(job.localPath)) {
                    ++i;
                    continue;
                }
                if (ProcessJob(*this, std::move(job), i)) {
                    ++i;
                }
            }
            // The saves of a burst arrive one file at a time, and the pass often catches up between
            // two of them: a short grace keeps the pass, and its logged-in connections, for the next
            // file instead of logging in again for every one. A connection the server closed in the
            // meantime is not used again: the next job opens a new one, as a new pass would.
            bool more = false;
            if (stopping_.load() || !active_.load() || !WaitForWake(kPassGrace, more) || !more) {
                break;
            }
            DropClosedConnections();
        }
        SetInPass(false);
    }
    CloseConnections();
    std::lock_guard guard(lock_);
    status_.workerRunning = false;
    ++status_.changes;
    changed_.notify_all();
}

}  // namespace harrowdale
