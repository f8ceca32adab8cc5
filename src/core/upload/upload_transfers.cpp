// The upload queue's transfer list: built from the queue's own state when a front asks, so that
// keeping it costs the upload threads no more than a counter per transfer.

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "upload/upload_queue.h"

namespace harrowdale {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Average rate in bytes per second: 3000 bytes in 1500 ms give 2000. An elapsed time of zero or
// less gives 0, so neither a division by zero nor a negative rate comes out.
double PerSecond(uint64_t bytes, SteadyClock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
}

}  // namespace

// Trims only rows of the new row's own state, so a long run of successes cannot push out the
// given-up ones. It takes no lock itself, so the caller must hold lock_, which guards finished_.
void UploadQueue::AddFinished(Finished finished) {
    const TransferState kind = finished.row.state;
    const std::size_t limit = kind == TransferState::Done ? kDoneRowsKept : kGivenUpRowsKept;
    finished_.push_back(std::move(finished));
    const auto count = std::count_if(finished_.begin(), finished_.end(),
                                     [kind](const Finished& each) { return each.row.state == kind; });
    // One row came in, so dropping one is enough. New rows go to the back, which makes the first
    // match the oldest of its state.
    if (static_cast<std::size_t>(count) > limit) {
        finished_.erase(std::find_if(finished_.begin(), finished_.end(),
                                     [kind](const Finished& each) { return each.row.state == kind; }));
    }
}

// The caller holds lock_. With no jobs the result keeps its defaults, whatever the burst counters
// still contain.
TransferProgress UploadQueue::ProgressLocked(SteadyClock::time_point now) const {
    TransferProgress progress;
    progress.active = !jobs_.empty();
    if (!progress.active) {
        return progress;
    }
    progress.filesDone = burstFinished_;
    // jobs_ still includes the jobs that connections hold, so 3 finished and 5 in jobs_ make a
    // total of 8.
    progress.filesTotal = burstFinished_ + jobs_.size();
    progress.bytesSent = burstBytes_;
    for (const auto& [key, hand] : inHand_) {
        // A held job may have no counter yet. Relaxed loads are enough, since no other data is
        // read on the strength of the number.
        if (hand.sent) {
            progress.bytesSent += hand.sent->load(std::memory_order_relaxed);
        }
    }
    progress.bytesPerSecond = PerSecond(progress.bytesSent, now - burstBegan_);
    return progress;
}

TransferProgress UploadQueue::Progress() const {
    std::lock_guard guard(lock_);
    return ProgressLocked(SteadyClock::now());
}

// Finished rows come first and do not count against maxQueued: with 200 jobs and a limit of 50, 50
// job rows follow them and queuedNotShown is 150. The version is read under the same lock as the
// rows, so the two match.
TransferSnapshot UploadQueue::Transfers(std::size_t maxQueued) const {
    const auto now = SteadyClock::now();
    TransferSnapshot snapshot;
    std::lock_guard guard(lock_);
    snapshot.version = status_.changes;
    snapshot.progress = ProgressLocked(now);
    const std::size_t shown = std::min(maxQueued, jobs_.size());
    snapshot.rows.reserve(finished_.size() + shown);
    for (const Finished& finished : finished_) {
        snapshot.rows.push_back(finished.row);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const UploadJob& job = jobs_[i];
        const std::string key = Key(job);
        TransferRow row;
        if (auto found = jobKeys_.find(key); found != jobKeys_.end()) {
            row.id = found->second;
        }
        row.account = job.account;
        row.localPath = job.localPath;
        row.remotePath = job.remotePath;
        // A job that is held but has no counter yet takes neither branch and keeps the row's
        // default state.
        if (auto hand = inHand_.find(key); hand != inHand_.end() && hand->second.sent) {
            row.state = TransferState::Uploading;
            row.bytesSent = hand->second.sent->load(std::memory_order_relaxed);
            // A counter that has passed the recorded total, say 1200 against 1000, shows as 1200
            // of 1200.
            row.bytesTotal = std::max(hand->second.total, row.bytesSent);
            row.bytesPerSecond = PerSecond(row.bytesSent, now - hand->second.began);
        } else if (hand == inHand_.end()) {
            // Every job of an account that waits out a pause waits for the same reason.
            if (auto until = pauses_.Until(job.account, now)) {
                row.state = TransferState::Waiting;
                // Rounded up, so a pause with 0.4 ms left shows as 1 ms and not as already over.
                row.retryIn = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
                if (auto why = accountWaits_.find(job.account); why != accountWaits_.end()) {
                    row.reason = why->second;
                }
            }
        }
        snapshot.rows.push_back(std::move(row));
    }
    snapshot.queuedNotShown = jobs_.size() - shown;
    return snapshot;
}

// Counts the jobs of paused accounts, then takes off those a connection holds: 5 such jobs with 1
// held give 4.
std::size_t UploadQueue::WaitingToRetry() const {
    const auto now = SteadyClock::now();
    std::lock_guard guard(lock_);
    if (!pauses_.UntilNextEnd(now)) {
        return 0;
    }
    // The keys are views of account strings inside jobs_ and inHand_, so neither may change while
    // this map is in use; lock_ is held throughout.
    std::map<std::string_view, bool> pausing;  // per account, asked once
    auto pauses = [&](const std::string& account) {
        auto [found, added] = pausing.try_emplace(account, false);
        if (added) {
            found->second = pauses_.Until(account, now).has_value();
        }
        return found->second;
    };
    std::size_t waiting = 0;
    for (const UploadJob& job : jobs_) {
        waiting += pauses(job.account) ? 1 : 0;
    }
    // A job a connection holds is being tried, not waiting.
    for (const auto& [key, hand] : inHand_) {
        // The test for waiting > 0 keeps the unsigned count from wrapping.
        waiting -= pauses(hand.account) && waiting > 0 ? 1 : 0;
    }
    return waiting;
}

std::deque<UploadQueue::Finished>::iterator UploadQueue::FinishedRow(uint64_t id) {
    return std::find_if(finished_.begin(), finished_.end(),
                        [id](const Finished& each) { return each.row.id == id; });
}

// A job held by a connection has no position here, which keeps RetryTransfer and RemoveTransfer
// off it. The index is good only until lock_ is released or jobs_ changes.
std::optional<std::size_t> UploadQueue::QueuedPosition(uint64_t id) const {
    auto queued =
        std::find_if(jobKeys_.begin(), jobKeys_.end(), [id](const auto& each) { return each.second == id; });
    if (queued == jobKeys_.end() || inHand_.count(queued->first) != 0) {
        return std::nullopt;
    }
    auto job = std::find_if(jobs_.begin(), jobs_.end(),
                            [&](const UploadJob& each) { return Key(each) == queued->first; });
    if (job == jobs_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(job - jobs_.begin());
}

// A given-up row goes back into the queue as a new job; for a job still queued, its account's
// pause is cut short instead. A Done row, a held job or an unknown id gives false.
bool UploadQueue::RetryTransfer(uint64_t id) {
    std::optional<Finished> retried;
    std::string pausedAccount;
    {
        std::lock_guard guard(lock_);
        auto finished = FinishedRow(id);
        if (finished != finished_.end()) {
            if (finished->row.state != TransferState::GivenUp) {
                return false;
            }
            retried = std::move(*finished);
            finished_.erase(finished);
            ++status_.changes;
        } else {
            const auto position = QueuedPosition(id);
            if (!position) {
                return false;
            }
            pausedAccount = jobs_[*position].account;
        }
    }
    if (retried) {
        UploadJob job = retried->job;
        // A reduced copy made for the last try is gone; the next try makes its own.
        job.flags &= kReduceBeforeUpload;
        AddWhole(std::move(job), id);
        return true;
    }
    const auto now = RetryPause::Clock::now();
    // Without a running pause there is nothing to cut short; it may also have ended since lock_
    // was released.
    if (!pauses_.Until(pausedAccount, now)) {
        return false;
    }
    // The pause belongs to the account, so its other queued jobs stop waiting too.
    pauses_.EndNow(pausedAccount, now);
    WakeWaiters();
    Wake();
    return true;
}

bool UploadQueue::RemoveTransfer(uint64_t id) {
    {
        std::lock_guard guard(lock_);
        auto finished = FinishedRow(id);
        if (finished != finished_.end()) {
            finished_.erase(finished);
            ++status_.changes;
        } else {
            const auto position = QueuedPosition(id);
            if (!position) {
                return false;
            }
            // The key is computed from the job, so this must come before EraseAt removes it.
            jobKeys_.erase(Key(jobs_[*position]));
            EraseAt(*position);
            status_.pending = jobs_.size();
            ++status_.changes;
        }
    }
    changed_.notify_all();
    return true;
}

// Alert runs outside lock_, so a slow notifier does not hold up the queue. The shared_ptr copy
// keeps it alive even if notifier_ is replaced meanwhile.
void UploadQueue::RaiseAlert(const UploadAlert& alert) {
    std::shared_ptr<UploadNotifier> notifier;
    {
        std::lock_guard guard(lock_);
        notifier = notifier_;
    }
    if (notifier) {
        notifier->Alert(alert);
    }
}

}  // namespace harrowdale
