#include "upload/upload_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/app_settings.h"
#include "platform/busy_check.h"
#include "platform/settings_store.h"
#include "platform/shown_name.h"
#include "servers/account_store.h"
#include "upload/upload_lane.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {

struct UploadDispatchState {
    BusyCheck busyCheck;
    // The pass's connections, in the order they were opened.
    std::vector<std::unique_ptr<UploadLane>> lanes;
    // The accounts stored when the pass began.
    AccountMap accounts;
};

namespace {

// Gone for good, not merely unreadable: a job for it can only wait for ever.
bool FileGone(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

TransferRow RowOf(uint64_t id, TransferState state, const UploadJob& job) {
    TransferRow row;
    row.id = id;
    row.state = state;
    row.account = job.account;
    row.localPath = job.localPath;
    row.remotePath = job.remotePath;
    return row;
}

}  // namespace

UploadQueue::UploadQueue(SettingsStore* store)
    : store_(store != nullptr ? store : &SettingsStore::Default()),
      dispatch_(std::make_unique<UploadDispatchState>()) {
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

std::string UploadQueue::Key(const std::string& localPath, const std::string& remotePath, JobKind kind) {
    // Length-prefixed, so no pair of paths can run together into another pair's key. A rename or
    // deletion of a file is not the same job as its upload.
    const std::size_t length = localPath.size();
    std::string key;
    key.reserve(1 + sizeof length + length + remotePath.size());
    key.push_back(static_cast<char>(kind));
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(localPath);
    key.append(remotePath);
    return key;
}

void UploadQueue::Push(const std::string& account, const std::string& localPath,
                       const std::string& remotePath, uint32_t, const std::string& watchedFolder,
                       const ServerPermissions& permissions) {
    AddJob(account, localPath, remotePath, 0, 100, 100, watchedFolder, permissions);
}

void UploadQueue::PushImage(const std::string& account, const std::string& localPath,
                            const std::string& remotePath, int32_t maxWidth, int32_t maxHeight, uint32_t,
                            const std::string& watchedFolder, const ServerPermissions& permissions) {
    AddJob(account, localPath, remotePath, kReduceBeforeUpload, maxWidth, maxHeight, watchedFolder,
           permissions);
}

void UploadQueue::AddJob(const std::string& account, const std::string& localPath, std::string remotePath,
                         uint32_t flags, int32_t maxWidth, int32_t maxHeight,
                         const std::string& watchedFolder, const ServerPermissions& permissions,
                         uint64_t id) {
    // Both paths are kept as they are: here a backslash is part of a file name, and the remote
    // folder a user typed the Windows way was given "/" separators when the job was built.
    UploadJob job;
    job.account = account;
    job.localPath = localPath;
    job.remotePath = std::move(remotePath);
    job.flags = flags;
    job.maxWidth = maxWidth;
    job.maxHeight = maxHeight;
    job.watchedFolder = watchedFolder;
    job.permissions = permissions;
    AddWhole(std::move(job), id);
}

void UploadQueue::PushChange(const UploadJob& job) {
    AddWhole(job);
}

bool UploadQueue::AddWhole(UploadJob job, uint64_t id) {
    // Built before the lock: the watcher thread should hold it for the lookup alone.
    std::string key = Key(job);
    {
        std::lock_guard guard(lock_);
        auto [found, added] = jobKeys_.try_emplace(std::move(key), 0);
        if (!added) {
            // The file changed again while a connection has its job: what is being sent may be the
            // old content, or a mix, or no longer what the name now is (a file swapped for a link),
            // and a job that ends without sending (the name was a link, the file was gone) may
            // have looked before the change. Either way the file is looked at once more after
            // the job ends. A job still waiting in the queue looks at the file when its turn
            // comes; its drop as gone looks once more under this lock (see DispatchNext).
            if (auto hand = inHand_.find(found->first);
                hand != inHand_.end() && job.kind == JobKind::kUpload) {
                hand->second.again = true;
            }
            return false;
        }
        found->second = id != 0 ? id : nextId_++;
        // Files saved one by one, each sent before the next comes, are still one burst to the
        // user: it ends only when the queue has stayed empty a while.
        const auto now = std::chrono::steady_clock::now();
        if (jobs_.empty() && now - emptiedAt_ > kBurstGap) {
            burstBegan_ = now;
            burstFinished_ = 0;
            burstBytes_ = 0;
        }
        jobs_.push_back(std::move(job));
        status_.pending = jobs_.size();
        ++status_.wakeups;
        ++status_.changes;
    }
    changed_.notify_all();
    Wake();
    return true;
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
    changed_.notify_all();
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
        status_.inHand = 0;
        status_.connections = 0;
        inHand_.clear();
        cursor_ = 0;
        soundOwed_ = false;
        // A new run tries the accounts' own connection counts again.
        connectionCaps_.clear();
        opening_.clear();
        loggedIn_.clear();
        failingJobs_.clear();
        noAccountThisPass_.clear();
        noAccountSaid_.clear();
        status_.noAccount = 0;
        ++status_.changes;
    }
    changed_.notify_all();
    // Another project starts afresh: its accounts have not failed yet.
    pauses_.Clear();
    stopping_.store(false);
}

void UploadQueue::RemoveJob(std::size_t position) {
    {
        std::lock_guard guard(lock_);
        if (position >= jobs_.size()) {
            return;
        }
        jobKeys_.erase(Key(jobs_[position]));
        EraseAt(position);
        status_.pending = jobs_.size();
        ++status_.changes;
    }
    changed_.notify_all();
}

void UploadQueue::CloseConnections() {
    if (dispatch_->lanes.empty()) {
        return;
    }
    // Each lane finishes its job before its thread ends; all are told first, so that their last
    // listings and their logouts go side by side.
    for (const auto& lane : dispatch_->lanes) {
        lane->RequestQuit();
    }
    dispatch_->lanes.clear();
    {
        std::lock_guard guard(lock_);
        status_.connections = 0;
        ++status_.changes;
    }
    changed_.notify_all();
}

void UploadQueue::EraseAt(std::size_t position) {
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(position));
    if (position < cursor_) {
        --cursor_;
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

bool UploadQueue::WaitsFor(const std::string& account, const std::string& reason) const {
    std::lock_guard guard(lock_);
    auto it = accountWaits_.find(account);
    return it != accountWaits_.end() && it->second == reason;
}

void UploadQueue::SetTimeouts(const ConnectionTimeouts& timeouts) {
    std::lock_guard guard(lock_);
    timeouts_ = timeouts;
}

void UploadQueue::SetGivenPasswords(std::unordered_map<std::string, std::string> passwords) {
    std::lock_guard guard(lock_);
    givenPasswords_ = std::move(passwords);
}

std::size_t UploadQueue::PendingJobs() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
}

std::vector<UploadJob> UploadQueue::PendingJobList() const {
    std::lock_guard guard(lock_);
    return {jobs_.begin(), jobs_.end()};
}

std::vector<UploadJob> UploadQueue::WaitingJobList() const {
    std::lock_guard guard(lock_);
    std::vector<UploadJob> waiting;
    for (const UploadJob& job : jobs_) {
        if (inHand_.empty() || !inHand_.contains(Key(job))) {
            waiting.push_back(job);
        }
    }
    return waiting;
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

void UploadQueue::WakeWaiters() {
    {
        std::lock_guard guard(lock_);
        ++status_.changes;
    }
    changed_.notify_all();
}

std::shared_ptr<std::atomic<uint64_t>> UploadQueue::BeginTransfer(const UploadJob& job) {
    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    {
        std::lock_guard guard(lock_);
        if (auto hand = inHand_.find(Key(job)); hand != inHand_.end()) {
            hand->second.reading = true;
            hand->second.again = false;
            hand->second.began = std::chrono::steady_clock::now();
            hand->second.total = 0;
            hand->second.sent = sent;
        }
        ++status_.changes;
    }
    changed_.notify_all();
    return sent;
}

void UploadQueue::SetTransferSize(const UploadJob& job, uint64_t total) {
    std::lock_guard guard(lock_);
    if (auto hand = inHand_.find(Key(job)); hand != inHand_.end()) {
        hand->second.total = total;
    }
}

bool UploadQueue::FinishJob(const UploadJob& job, Outcome outcome, const std::string& reason,
                            bool onlyIfStillGone) {
    bool stays = outcome == Outcome::Kept;
    const std::string key = Key(job);
    std::shared_ptr<UploadNotifier> alertTo;
    {
        std::lock_guard guard(lock_);
        // Back since it was found gone, the file's push may already have found this job queued
        // and been dropped: the job stays where it is and is looked at once more. A file back
        // only after this look pushes after the lock is let go, and queues a job of its own.
        if (outcome == Outcome::Vanished && onlyIfStillGone && !FileGone(job.localPath)) {
            return true;
        }
        // Pushed again while a connection had it: that push would have queued a job of its own at
        // the end.
        bool again = false;
        InHand hand;
        if (auto found = inHand_.find(key); found != inHand_.end()) {
            hand = std::move(found->second);
            again = hand.again;
            inHand_.erase(found);
            status_.inHand = inHand_.size();
        }
        const uint64_t sentBytes = hand.sent ? hand.sent->load(std::memory_order_relaxed) : 0;
        const auto found = jobKeys_.find(key);
        const uint64_t id = found != jobKeys_.end() ? found->second : 0;
        switch (outcome) {
            case Outcome::Uploaded: {
                ++status_.uploaded;
                accountWaits_.erase(job.account);
                failingJobs_.erase(job.account);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - hand.began).count();
                TransferRow row = RowOf(id, TransferState::Done, job);
                row.bytesTotal = row.bytesSent = std::max(hand.total, sentBytes);
                row.bytesPerSecond = seconds > 0 ? static_cast<double>(row.bytesSent) / seconds : 0;
                burstBytes_ += row.bytesSent;
                // A file sent again keeps one row: the queued one, until that upload ends.
                if (!again) {
                    AddFinished({std::move(row), job});
                }
                break;
            }
            case Outcome::Changed:
                ++status_.resent;
                burstBytes_ += sentBytes;
                break;
            case Outcome::GivenUp: {
                // Looked at once more, it is not given up yet: its row is the queued one until
                // that look ends.
                if (!again) {
                    ++status_.givenUp;
                    TransferRow row = RowOf(id, TransferState::GivenUp, job);
                    row.reason = reason;
                    AddFinished({std::move(row), job});
                    alertTo = notifier_;
                }
                break;
            }
            case Outcome::Vanished:
                status_.givenUp += again ? 0 : 1;
                break;
            case Outcome::Mirrored: {
                ++status_.mirrored;
                accountWaits_.erase(job.account);
                AddFinished({RowOf(id, TransferState::Done, job), job});
                break;
            }
            case Outcome::Kept:
                ++status_.kept;
                if (!reason.empty()) {
                    accountWaits_[job.account] = reason;
                }
                break;
            case Outcome::PutBehind:
            case Outcome::Deferred:
                break;
        }
        // Jobs in hand sit before the upload thread's position, and the oldest go first.
        auto at = std::find_if(jobs_.begin(), jobs_.end(), [&](const UploadJob& queued) {
            return queued.localPath == job.localPath && queued.remotePath == job.remotePath &&
                   queued.kind == job.kind;
        });
        // A part left on the server by this try stays known to the job, wherever it waits now.
        if (at != jobs_.end()) {
            at->flags |= job.flags & kPartOnServer;
        }
        if (!stays && at != jobs_.end()) {
            const auto position = static_cast<std::size_t>(at - jobs_.begin());
            if (outcome == Outcome::Deferred) {
                // Next in line, for the connection that works to take when it is free.
                UploadJob moved = std::move(*at);
                EraseAt(position);
                jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(std::min(cursor_, jobs_.size())),
                             std::move(moved));
            } else if (outcome == Outcome::Changed || outcome == Outcome::PutBehind || again) {
                UploadJob moved = std::move(*at);
                EraseAt(position);
                jobs_.push_back(std::move(moved));
                if (outcome != Outcome::Changed && outcome != Outcome::PutBehind) {
                    ++status_.resent;
                }
            } else {
                jobKeys_.erase(key);
                EraseAt(position);
                ++burstFinished_;
                if (jobs_.empty()) {
                    emptiedAt_ = std::chrono::steady_clock::now();
                }
            }
            status_.pending = jobs_.size();
        }
        ++status_.changes;
    }
    changed_.notify_all();
    if (alertTo) {
        alertTo->Alert({UploadAlertKind::GivenUp, job.localPath, reason});
    }
    return stays;
}

void UploadQueue::ConnectionOpening(const std::string& account) {
    std::lock_guard guard(lock_);
    ++opening_[account];
}

void UploadQueue::ConnectionOpened(const std::string& account, bool opened) {
    {
        std::lock_guard guard(lock_);
        if (auto found = opening_.find(account); found != opening_.end() && found->second > 0) {
            --found->second;
        }
        if (opened) {
            ++loggedIn_[account];
        }
        ++status_.changes;
    }
    changed_.notify_all();
}

void UploadQueue::ConnectionClosed(const std::string& account) {
    std::lock_guard guard(lock_);
    if (auto found = loggedIn_.find(account); found != loggedIn_.end() && found->second > 0) {
        --found->second;
    }
}

bool UploadQueue::ExtraConnectionRefused(const std::string& account) {
    std::size_t working = 0;
    {
        std::unique_lock guard(lock_);
        // Connections started together meet the server's limit together: the first may still be
        // logging in when the others are turned away. Whether one of them works is known only once
        // every attempt has ended, and each is bounded by the time-outs.
        changed_.wait(guard, [&] { return stopping_.load() || opening_[account] == 0; });
        working = loggedIn_[account];
        if (working == 0) {
            return false;
        }
        auto [cap, added] = connectionCaps_.try_emplace(account, working);
        if (!added) {
            if (cap->second <= working) {
                return true;
            }
            cap->second = working;
        }
    }
    log_.AddLine("Server " + ShownName(account) + " allows " + std::to_string(working) +
                 (working == 1 ? " connection" : " connections") + ": uploading on " +
                 std::to_string(working));
    return true;
}

bool UploadQueue::OthersStillGo(const UploadJob& job) {
    std::lock_guard guard(lock_);
    auto& failing = failingJobs_[job.account];
    failing.insert(Key(job.localPath, job.remotePath));
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const UploadJob& queued) {
        return queued.account == job.account && !failing.count(Key(queued.localPath, queued.remotePath));
    });
}

void UploadQueue::SoundWhenEmptied(Outcome outcome) {
    // Judged under the queue's lock, so a push racing with the last upload is seen, and so are
    // the jobs other connections still have in hand: the sound means the queue really is empty. A
    // job dropped because its file is gone ends a run as well as an upload does; one given up
    // after a failure does not, and the run's sound is lost.
    std::lock_guard guard(lock_);
    if (outcome == Outcome::Uploaded) {
        soundOwed_ = true;
    }
    if (!soundOwed_ || !jobs_.empty()) {
        return;
    }
    soundOwed_ = false;
    if ((outcome == Outcome::Uploaded || outcome == Outcome::Vanished) && notifier_ &&
        AppSettings(*store_).PlayUploadSound()) {
        notifier_->UploadsFinished();
    }
}

std::chrono::milliseconds UploadQueue::NextWait() const {
    // Nothing to look at again later: a push, the switch back on, a free connection and a stop
    // each wake the thread, so an idle program sleeps without time-outs.
    if (PendingJobs() == 0 || !active_.load()) {
        return std::chrono::milliseconds(-1);
    }
    auto pause = pauses_.UntilNextEnd(RetryPause::Clock::now());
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

void UploadQueue::LaneFree() {
    Wake();
}

bool UploadQueue::AnyLaneBusy() const {
    return std::any_of(dispatch_->lanes.begin(), dispatch_->lanes.end(),
                       [](const auto& lane) { return lane->Busy(); });
}

UploadLane* UploadQueue::LaneFor(const std::string& account) {
    auto& lanes = dispatch_->lanes;
    // A connection the server turned away is not tried again in this run.
    const std::size_t before = lanes.size();
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(),
                               [](const auto& lane) { return lane->Retired() && !lane->Busy(); }),
                lanes.end());
    if (lanes.size() != before) {
        std::lock_guard guard(lock_);
        status_.connections = lanes.size();
        ++status_.changes;
    }
    std::size_t open = 0;
    for (const auto& lane : lanes) {
        if (lane->Account() == account) {
            if (!lane->Busy()) {
                return lane.get();
            }
            ++open;
        }
    }
    if (open > 0) {
        // Only a further connection needs the account's limit; an unknown account gets one, and
        // its job is given up there.
        const AccountMap accounts = ReadAccounts(*store_, serversKeyPath_);
        const auto found = accounts.find(account);
        std::size_t limit = found != accounts.end() ? found->second.connections_per_account : 1;
        {
            std::lock_guard guard(lock_);
            if (auto cap = connectionCaps_.find(account); cap != connectionCaps_.end()) {
                limit = std::min(limit, cap->second);
            }
        }
        if (open >= limit) {
            return nullptr;
        }
    }
    auto lane = std::make_unique<UploadLane>(*this, account, pauses_);
    if (!lane->Start()) {
        // No further thread: the account makes do with the connections it has.
        return nullptr;
    }
    lanes.push_back(std::move(lane));
    {
        std::lock_guard guard(lock_);
        status_.connections = lanes.size();
        ++status_.changes;
    }
    changed_.notify_all();
    return lanes.back().get();
}

bool UploadQueue::AtCursor(const UploadJob& job) const {
    return cursor_ < jobs_.size() && jobs_[cursor_].localPath == job.localPath &&
           jobs_[cursor_].remotePath == job.remotePath && jobs_[cursor_].kind == job.kind;
}

void UploadQueue::PassOver(const UploadJob& job) {
    std::lock_guard guard(lock_);
    if (AtCursor(job)) {
        ++cursor_;
    }
}

UploadQueue::Dispatch UploadQueue::DispatchNext() {
    UploadJob job;
    {
        std::lock_guard guard(lock_);
        if (cursor_ >= jobs_.size()) {
            return Dispatch::AtEnd;
        }
        job = jobs_[cursor_];
    }
    // An account that failed for a reason that may pass waits out its pause; its jobs keep their
    // places.
    const auto cleared = RetryPause::Clock::now();
    if (pauses_.Waiting(job.account, cleared)) {
        PassOver(job);
        return Dispatch::Skipped;
    }
    // A file that is gone has nothing to send (an editor's temporary file often goes before its
    // turn comes); a new save queues it again.
    const bool upload = job.kind == JobKind::kUpload;
    const bool gone = upload && FileGone(job.localPath);
    if (gone && (job.flags & kPartOnServer) == 0) {
        // The file may come back between the look and the drop, and its push then finds this job
        // still queued: the drop looks again.
        if (FinishJob(job, Outcome::Vanished, {}, /*onlyIfStillGone=*/true)) {
            return Dispatch::Skipped;
        }
        SoundWhenEmptied(Outcome::Vanished);
        return Dispatch::Skipped;
    }
    // A job for an account that is not stored waits for it: the store may be in the middle of an
    // edit, and a reread that finds the account sends the files.
    if (dispatch_->accounts.find(job.account) == dispatch_->accounts.end()) {
        NoteNoAccount(job.account);
        PassOver(job);
        return Dispatch::Skipped;
    }
    // Two uploads to one remote file at once would leave the server a mix; the later job waits
    // its turn, and so keeps the order of the saves.
    {
        std::lock_guard guard(lock_);
        if (RemoteInHand(job)) {
            return Dispatch::Blocked;
        }
    }
    UploadLane* lane = LaneFor(job.account);
    if (lane == nullptr) {
        // With no connection at all, nothing would ever free one: the job waits for the next pass.
        if (dispatch_->lanes.empty()) {
            PassOver(job);
            return Dispatch::Skipped;
        }
        return Dispatch::Blocked;
    }
    // A file another program is still writing waits for a later pass without a word.
    if (upload && !gone && dispatch_->busyCheck.IsBusy(job.localPath)) {
        PassOver(job);
        return Dispatch::Skipped;
    }
    {
        std::lock_guard guard(lock_);
        // Taken by a connection that finished meanwhile, or removed: the next look decides.
        if (!ClaimAtCursor(job)) {
            return Dispatch::Skipped;
        }
    }
    changed_.notify_all();
    lane->Give({std::move(job), cleared});
    return Dispatch::Handed;
}

namespace {

// Whether two remote paths of jobs meet: the same path, or one below a folder being renamed.
bool PathsMeet(const std::string& a, bool aFolder, const std::string& b, bool bFolder) {
    if (a.empty() || b.empty()) {
        return false;
    }
    return a == b || (aFolder && b.size() > a.size() && b.starts_with(a) && b[a.size()] == '/') ||
           (bFolder && a.size() > b.size() && a.starts_with(b) && a[b.size()] == '/');
}

}  // namespace

bool UploadQueue::RemoteInHand(const UploadJob& job) const {
    // A rename in hand holds its old name as well: an upload of a file saved again under that name
    // must not land there before the rename moves it away, or the new file would be moved with it.
    const bool renaming = job.kind == JobKind::kRename;
    const std::string& from = renaming ? job.fromRemotePath : std::string();
    for (const auto& [key, hand] : inHand_) {
        if (hand.account != job.account) {
            continue;
        }
        if (PathsMeet(hand.remotePath, hand.folder, job.remotePath, renaming && job.folder) ||
            PathsMeet(hand.fromRemotePath, hand.folder, job.remotePath, renaming && job.folder) ||
            PathsMeet(hand.remotePath, hand.folder, from, job.folder) ||
            PathsMeet(hand.fromRemotePath, hand.folder, from, job.folder)) {
            return true;
        }
    }
    return false;
}

bool UploadQueue::ClaimAtCursor(const UploadJob& job) {
    // The job is still where it was looked at: the position moves only here, in EraseAt and in
    // PassOver. A job for the same files pushed while this one was looked at may have taken its
    // place after the one before it was claimed; then its twin is in hand, and it must wait.
    if (!AtCursor(job) || RemoteInHand(job)) {
        return false;
    }
    ++cursor_;
    InHand hand;
    hand.account = job.account;
    hand.remotePath = job.remotePath;
    if (job.kind == JobKind::kRename) {
        hand.fromRemotePath = job.fromRemotePath;
        hand.folder = job.folder;
    }
    inHand_[Key(job)] = std::move(hand);
    status_.inHand = inHand_.size();
    ++status_.changes;
    return true;
}

std::optional<HandedJob> UploadQueue::NextJobFor(const std::string& account) {
    UploadJob job;
    {
        std::lock_guard guard(lock_);
        if (stopping_.load() || !active_.load() || cursor_ >= jobs_.size() ||
            jobs_[cursor_].account != account || RemoteInHand(jobs_[cursor_])) {
            return std::nullopt;
        }
        job = jobs_[cursor_];
    }
    const auto cleared = RetryPause::Clock::now();
    const bool upload = job.kind == JobKind::kUpload;
    if (pauses_.Waiting(account, cleared) || (upload && FileGone(job.localPath)) ||
        (upload && dispatch_->busyCheck.IsBusy(job.localPath))) {
        return std::nullopt;
    }
    {
        std::lock_guard guard(lock_);
        // Pausing or stopping hands out no further job, from here either.
        if (stopping_.load() || !active_.load() || !ClaimAtCursor(job)) {
            return std::nullopt;
        }
    }
    changed_.notify_all();
    return HandedJob{std::move(job), cleared};
}

bool UploadQueue::MayGoOn(const std::string& account) const {
    return !stopping_.load() && active_.load() && !pauses_.Waiting(account, RetryPause::Clock::now());
}

void UploadQueue::NoteNoAccount(const std::string& account) {
    std::lock_guard guard(lock_);
    ++noAccountThisPass_[account];
}

void UploadQueue::ReportMissingAccounts() {
    std::vector<std::string> lines;
    {
        std::lock_guard guard(lock_);
        std::size_t waiting = 0;
        for (const auto& [account, count] : noAccountThisPass_) {
            waiting += count;
            auto said = noAccountSaid_.find(account);
            if (said == noAccountSaid_.end() || said->second != count) {
                lines.push_back("No server named " + ShownName(account) + ": " + std::to_string(count) +
                                (count == 1 ? " file" : " files") + " not uploaded");
            }
        }
        // An account found again is said afresh should it go missing later.
        noAccountSaid_ = std::move(noAccountThisPass_);
        noAccountThisPass_.clear();
        if (status_.noAccount != waiting) {
            status_.noAccount = waiting;
            ++status_.changes;
        }
    }
    changed_.notify_all();
    // The log has a lock of its own, never taken under the queue's.
    for (const std::string& line : lines) {
        log_.AddLine(line);
    }
}

void UploadQueue::SayUnlisted(const std::string& account, const std::string& folder) {
    {
        std::lock_guard guard(lock_);
        if (!saidUnlisted_.insert({account, folder}).second) {
            return;
        }
    }
    log_.AddLine("The server's listing of " + ShownName(folder) + " on " + ShownName(account) +
                 " shows none of the files just sent there: changes made to them on the server cannot be "
                 "seen before they are replaced");
}

void UploadQueue::RunPass() {
    {
        std::lock_guard guard(lock_);
        cursor_ = 0;
        noAccountThisPass_.clear();
    }
    listings_.Clear();
    // Read once for the pass: whether a job's account exists at all. Each job's connection reads
    // the accounts again for their settings.
    dispatch_->accounts = ReadAccounts(*store_, serversKeyPath_);
    // Jobs pushed during the pass are reached in it: the end is read again before every job.
    // Pausing or stopping hands out no further job; the jobs in hand finish.
    while (!stopping_.load() && active_.load()) {
        const Dispatch step = DispatchNext();
        if (step == Dispatch::Handed || step == Dispatch::Skipped) {
            continue;
        }
        bool woken = false;
        if (step == Dispatch::Blocked || AnyLaneBusy()) {
            // A connection that comes free, a push or a stop wakes the thread.
            if (!WaitForWake(kPassInterval, woken)) {
                break;
            }
            continue;
        }
        // The saves of a burst arrive one file at a time, and the pass often catches up between
        // two of them: a short grace keeps the pass, and its logged-in connections, for the next
        // file instead of logging in again for every one. A connection the server closed in the
        // meantime is not used again: the next job opens a new one, as a new pass would.
        if (!WaitForWake(kPassGrace, woken) || !woken) {
            break;
        }
    }
    // A connection never outlives its pass: servers drop idle sessions, and a fresh login picks
    // up changed account settings.
    CloseConnections();
    ReportMissingAccounts();
}

void UploadQueue::WorkerMain() {
    for (;;) {
        // A stop whose wake a pass already took must not be slept through: the wait below may
        // have no end.
        if (stopping_.load()) {
            break;
        }
        bool woken = false;
        if (!WaitForWake(NextWait(), woken) || stopping_.load()) {
            break;
        }
        if (!active_.load() || PendingJobs() == 0) {
            continue;
        }
        SetInPass(true);
        RunPass();
        SetInPass(false);
    }
    std::lock_guard guard(lock_);
    status_.workerRunning = false;
    ++status_.changes;
    changed_.notify_all();
}

}  // namespace harrowdale
