#pragma once

// The project's upload queue and its upload thread. Pushes come from the watcher thread,
// StartWorker/StopWorker and the pause switch from the front. The upload thread walks the jobs in
// order and hands each to a connection of the job's account: up to the account's
// "connections_per_account" of them, each on a thread of its own (UploadLane) that lives for one
// pass. A file is in the hands of one connection at a time, and so is a remote path.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "connection/remote_connection.h"
#include "upload/pass_listings.h"
#include "upload/retry_pause.h"
#include "upload/string_log.h"
#include "upload/transfer_state.h"
#include "upload/upload_alert.h"
#include "upload/upload_job.h"
#include "upload/upload_notifier.h"

namespace harrowdale {

class SettingsStore;
struct CachedConnection;
class UploadLane;
class UploadQueue;
struct UploadDispatchState;
struct UploadWorkerState;

// A job on its way to a connection (the connection thread's own copy), with the moment its
// account was found not to be pausing: a pause started after that already answers its failure.
struct HandedJob {
    UploadJob job;
    RetryPause::Clock::time_point cleared;
};

// Runs one job that passed the busy check, on the connection of `state`. True: the job stays
// queued at its position; false: it left that position (uploaded, given up, or moved to the end
// of the queue to be sent once more).
bool ProcessJob(UploadQueue& queue, UploadWorkerState& state, HandedJob handed);
// The same for a rename or deletion on the server, once its connection is open.
bool ProcessRemoteChange(UploadQueue& queue, UploadWorkerState& state, CachedConnection& entry,
                         const UploadJob& job, RetryPause::Clock::time_point began);

// What a front can watch without touching the jobs themselves.
struct UploadQueueStatus {
    std::size_t pending = 0;
    bool workerRunning = false;
    bool inPass = false;          // the upload thread is working through the jobs
    std::size_t inHand = 0;       // jobs a connection is working on now
    std::size_t connections = 0;  // connection threads of the current pass
    uint64_t passes = 0;          // passes that found jobs and have ended
    uint64_t wakeups = 0;         // pushes that woke the upload thread
    uint64_t uploaded = 0;        // successful uploads
    uint64_t givenUp = 0;         // jobs removed without an upload (logged; or the account or file is gone)
    uint64_t kept = 0;            // failures that may pass: the job stays queued and its account pauses
    uint64_t resent = 0;          // uploads to be made once more: the file changed while it was sent
    uint64_t mirrored = 0;        // renames and deletions done on the server (or turned into uploads)
    // Jobs the last pass left waiting because no account of their name is stored.
    std::size_t noAccount = 0;
    uint64_t changes = 0;  // grows whenever anything above changes
};

class UploadQueue : public UploadPusher {
public:
    static constexpr std::chrono::milliseconds kPassInterval{2000};
    // How long a pass that has caught up waits for the next push before it ends and lets its
    // connections go.
    static constexpr std::chrono::milliseconds kPassGrace{100};

    // Accounts and the sound setting are read from `store` before every job; without one, from the
    // user's default store.
    explicit UploadQueue(SettingsStore* store = nullptr);
    // Stops the upload thread first, so nothing outlives the queue.
    ~UploadQueue() override;
    UploadQueue(const UploadQueue&) = delete;
    UploadQueue& operator=(const UploadQueue&) = delete;

    // extraFlags is not used by the queue: a queued job carries only the reduction bit. A push
    // that repeats a waiting job is dropped; one that repeats the job being uploaded has it
    // uploaded once more afterwards, since the file changed after its upload began.
    void Push(const std::string& account, const std::string& localPath, const std::string& remotePath,
              uint32_t extraFlags = 0, const std::string& watchedFolder = {},
              const ServerPermissions& permissions = {}) override;
    void PushImage(const std::string& account, const std::string& localPath, const std::string& remotePath,
                   int32_t maxWidth, int32_t maxHeight, uint32_t extraFlags = 0,
                   const std::string& watchedFolder = {}, const ServerPermissions& permissions = {}) override;
    // A rename or deletion on the server. One that repeats a waiting one is dropped.
    void PushChange(const UploadJob& job) override;

    // serversKeyPath: the store path of the accounts key, e.g. "Software\\Kestly\\Harrowdale\\Servers".
    bool StartWorker(const std::string& serversKeyPath);
    // Waits for the jobs in hand to finish, ends the threads and discards every pending job.
    void StopWorker();

    // Erases the job at position when there is one; later jobs move down by one.
    void RemoveJob(std::size_t position);

    StringLog& Log() { return log_; }

    bool Active() const { return active_.load(); }
    void SetActive(bool active);

    // Settings for the front to make before StartWorker.
    void SetNotifier(std::shared_ptr<UploadNotifier> notifier);
    void SetTimeouts(const ConnectionTimeouts& timeouts);
    // Passwords this run was given by account name (a service's credentials, a file named on the
    // command line): they go before what the store or the keyring holds.
    void SetGivenPasswords(std::unordered_map<std::string, std::string> passwords);

    std::size_t PendingJobs() const;
    std::vector<UploadJob> PendingJobList() const;
    // The pending jobs no connection has in hand.
    std::vector<UploadJob> WaitingJobList() const;
    UploadQueueStatus Status() const;
    // Waits until the status differs from `seen` (by its change count) or the time is up.
    UploadQueueStatus WaitForChange(const UploadQueueStatus& seen, std::chrono::milliseconds timeout) const;
    // Counts as a change, so every WaitForChange returns: for a watcher that is told to stop.
    void WakeWaiters();

    // The transfer list: every finished row kept (the last kDoneRowsKept uploads, the given-up
    // jobs until retried or removed), then the queue's first maxQueued jobs.
    static constexpr std::size_t kDoneRowsKept = 200;
    static constexpr std::size_t kGivenUpRowsKept = 1000;
    // A burst goes on through gaps this short in which the queue was empty.
    static constexpr std::chrono::seconds kBurstGap{2};
    TransferSnapshot Transfers(std::size_t maxQueued = 1000) const;
    // Queued jobs whose account waits out a retry pause: what a tray or a status line calls
    // "waiting to retry". Cheap while no account pauses.
    std::size_t WaitingToRetry() const;
    // The burst's figures alone, without building rows.
    TransferProgress Progress() const;
    // A given-up row: its job is queued again (the row becomes the queued job). A waiting job: its
    // account's pause ends now. False for any other row, or one that is gone.
    bool RetryTransfer(uint64_t id);
    // A finished row leaves the list; a queued or waiting job leaves the queue. False for a job
    // being uploaded, or a row that is gone.
    bool RemoveTransfer(uint64_t id);
    // Passes an alert from elsewhere in the engine (the watcher) to the notifier.
    void RaiseAlert(const UploadAlert& alert);

private:
    friend bool ProcessJob(UploadQueue& queue, UploadWorkerState& state, HandedJob handed);
    friend bool ProcessRemoteChange(UploadQueue& queue, UploadWorkerState& state, CachedConnection& entry,
                                    const UploadJob& job, RetryPause::Clock::time_point began);
    friend class UploadLane;
    enum class Outcome {
        Uploaded,
        Changed,  // sent, but the file changed meanwhile: to be sent again
        GivenUp,
        Vanished,  // the file is gone: nothing to send, and a new save queues it again
        Kept,      // a failure that may pass: stays for a later pass
        // A failure of this file alone that may pass (the server answered 4xx to it, while other
        // files of the account still go): it goes behind the others, and the account does not pause.
        PutBehind,
        // A further connection the server would not take: the job goes back to be handed to a
        // connection that works, untried.
        Deferred,
        Mirrored,  // a rename or deletion is done (or, refused, has become the uploads it stood for)
    };

    // What the upload thread did with the job at its position.
    enum class Dispatch {
        Handed,   // to a connection
        Skipped,  // left for a later pass, or dropped; the next job is up
        Blocked,  // waits, at its position, for a connection or its remote path to come free
        AtEnd,    // every job has been looked at
    };
    // A job being worked on by a connection. A push of the same file while it is in hand asks for
    // one more look once it ends; from BeginTransfer on its file is being read and sent, and only
    // a push from then on does.
    struct InHand {
        std::string account;
        std::string remotePath;
        // A rename's old name (and, for a folder, everything below both names) is in hand too.
        std::string fromRemotePath;
        bool folder = false;
        bool reading = false;
        bool again = false;
        // For the transfer list: from BeginTransfer on, what is being sent and how far it got.
        std::chrono::steady_clock::time_point began;
        uint64_t total = 0;
        std::shared_ptr<std::atomic<uint64_t>> sent;
    };
    // A finished row of the transfer list, with the job for "Retry now".
    struct Finished {
        TransferRow row;
        UploadJob job;
    };

    // id: the transfer row the job continues (a retried one); 0 for a new row.
    void AddJob(const std::string& account, const std::string& localPath, std::string remotePath,
                uint32_t flags, int32_t maxWidth, int32_t maxHeight, const std::string& watchedFolder,
                const ServerPermissions& permissions, uint64_t id = 0);
    // Queues job as it is (any kind); false when it repeats a waiting job.
    bool AddWhole(UploadJob job, uint64_t id = 0);
    void Wake();
    void WorkerMain();
    // How long the upload thread may sleep: until the next pass is due or an account's pause ends;
    // negative (until woken) when nothing is queued or uploads are paused.
    std::chrono::milliseconds NextWait() const;
    // False when waiting failed; woken says whether a push or a stop came before the time was up.
    bool WaitForWake(std::chrono::milliseconds timeout, bool& woken);
    // Upload thread only: one pass over the jobs, and one step of it.
    void RunPass();
    Dispatch DispatchNext();
    // Ends the pass's connections, after the jobs in hand.
    void CloseConnections();
    // An idle connection of the account, or a new one while the account has fewer than it may
    // have; nullptr when all it may have are busy.
    UploadLane* LaneFor(const std::string& account);
    bool AnyLaneBusy() const;
    // A connection thread has finished its job.
    void LaneFree();
    // A connection thread that has just finished a job takes the next one itself when it is plainly
    // its own: the job at the position is for its account, its account is not pausing, its file is
    // there and not being written, and no connection has its remote file in hand. Anything else
    // (nullopt) is left to the upload thread, which LaneFree wakes. Handing each job over through
    // the upload thread would cost two thread switches per file.
    std::optional<HandedJob> NextJobFor(const std::string& account);
    // Whether a connection thread goes on with a job it took ahead: the queue neither stops nor
    // pauses, and the account has not begun a retry pause since.
    bool MayGoOn(const std::string& account) const;
    // Whether the account's jobs already wait for this reason: the user has been told.
    bool WaitsFor(const std::string& account, const std::string& reason) const;
    // Under lock_: the job is still at the upload thread's position.
    bool AtCursor(const UploadJob& job) const;
    // Under lock_: a connection has a job for the same remote file in hand.
    bool RemoteInHand(const UploadJob& job) const;
    // Under lock_: takes the job at the position into a connection's hand, unless it is no longer
    // there or its remote file has meanwhile come into another connection's hand.
    bool ClaimAtCursor(const UploadJob& job);
    // The job at the upload thread's position is left for a later pass, if it still is there.
    void PassOver(const UploadJob& job);
    // A job waits because no account of its name is stored; the pass counts them per account.
    void NoteNoAccount(const std::string& account);
    // At the end of a pass: one line per account whose jobs wait for it, when their count is new.
    void ReportMissingAccounts();
    // From here until FinishJob the job's file is being read and sent: a push of the same file in
    // that time asks for one more upload. The counter returned follows the bytes sent, for the
    // transfer list; SetTransferSize says how many there will be.
    std::shared_ptr<std::atomic<uint64_t>> BeginTransfer(const UploadJob& job);
    void SetTransferSize(const UploadJob& job, uint64_t total);
    // Counts the outcome and, unless the job is kept, takes it from the queue, in one step so
    // that a watcher never sees the job gone without knowing why. A job to be sent once more (it
    // changed, or was pushed again during its upload) goes to the end of the queue, where a push
    // would have put it. Returns whether the job stays at its position. reason: why a job was
    // given up or kept, for the transfer list (and the alert of one given up).
    // onlyIfStillGone: a job found gone while it waited is dropped only if its file is still gone
    // when the queue's lock is taken; else it stays queued.
    bool FinishJob(const UploadJob& job, Outcome outcome, const std::string& reason = {},
                   bool onlyIfStillGone = false);
    // Under lock_: a finished row joins the list, the oldest of its kind leaving past the limit.
    void AddFinished(Finished finished);
    // Under lock_: the finished row of that id, or finished_.end().
    std::deque<Finished>::iterator FinishedRow(uint64_t id);
    // Under lock_: where the job of a transfer row waits in the queue; nullopt when the row is no
    // queued job, or its job is in a connection's hands.
    std::optional<std::size_t> QueuedPosition(uint64_t id) const;
    // Under lock_: the burst's figures.
    TransferProgress ProgressLocked(std::chrono::steady_clock::time_point now) const;
    // A folder of the account whose listing showed none of the files just sent to it: said once
    // per run, since its files' changes on the server cannot be seen before they are replaced.
    void SayUnlisted(const std::string& account, const std::string& folder);
    // Under lock_: erases the job at position, keeping the upload thread's position on its job.
    void EraseAt(std::size_t position);
    // A connection thread is about to open a connection for the account, or is done trying
    // (opened: it now holds one), or has let one go that it held.
    void ConnectionOpening(const std::string& account);
    void ConnectionOpened(const std::string& account, bool opened);
    void ConnectionClosed(const std::string& account);
    // A connection of the account that could not be opened for a reason that may pass: true when it
    // was one more than the server takes. That is so when another connection of the account works
    // (once the others being opened have succeeded or failed): the account then uploads on the
    // connections it has, for the rest of the run, and the log says so once. False: the server
    // cannot be reached at all.
    bool ExtraConnectionRefused(const std::string& account);
    // A failure of the job's own that may pass: true when the account still has queued jobs that
    // have not failed since its last upload, so this one is to go behind them rather than make the
    // whole account wait.
    bool OthersStillGo(const UploadJob& job);
    // After a job left the queue: a run of uploads that has emptied the queue ends with the sound.
    void SoundWhenEmptied(Outcome outcome);
    void SetInPass(bool inPass);
    static std::string Key(const std::string& localPath, const std::string& remotePath,
                           JobKind kind = JobKind::kUpload);
    static std::string Key(const UploadJob& job) { return Key(job.localPath, job.remotePath, job.kind); }

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<UploadJob> jobs_;
    // Every queued job's key, with the id of its transfer row.
    std::unordered_map<std::string, uint64_t> jobKeys_;
    uint64_t nextId_ = 1;
    // The transfer list's finished rows, oldest first.
    std::deque<Finished> finished_;
    // Per account, for the run: how many connections the server takes (set once one was refused),
    // how many are being opened, how many are open, and the jobs that failed since its last upload.
    std::unordered_map<std::string, std::size_t> connectionCaps_;
    std::unordered_map<std::string, std::size_t> opening_;
    std::unordered_map<std::string, std::size_t> loggedIn_;
    std::unordered_map<std::string, std::unordered_set<std::string>> failingJobs_;
    // Jobs of this pass, and the count last said, per account that is not stored.
    std::map<std::string, std::size_t> noAccountThisPass_;
    std::map<std::string, std::size_t> noAccountSaid_;
    // Why an account's jobs wait: its last failure that may pass, until it uploads again.
    std::unordered_map<std::string, std::string> accountWaits_;
    std::unordered_map<std::string, std::string> givenPasswords_;
    // Account and folder of every SayUnlisted line said.
    std::set<std::pair<std::string, std::string>> saidUnlisted_;
    // The burst: since the queue was last empty.
    std::chrono::steady_clock::time_point burstBegan_;
    uint64_t burstFinished_ = 0;
    uint64_t burstBytes_ = 0;  // of the uploads finished in it
    std::chrono::steady_clock::time_point emptiedAt_;
    // The jobs handed to connections and not finished, by key.
    std::unordered_map<std::string, InHand> inHand_;
    // The upload thread's position in jobs_, kept on the same job when jobs before it leave.
    std::size_t cursor_ = 0;
    // A successful upload happened since the queue was last seen empty: the sound is due when it
    // empties.
    bool soundOwed_ = false;
    UploadQueueStatus status_;

    StringLog log_;
    std::atomic<bool> active_{true};
    std::atomic<bool> stopping_{false};
    std::thread workerThread_;
    int wakeEvent_ = -1;
    // Set while the event is signalled and not yet taken, so a burst of pushes costs one write.
    std::atomic<bool> wakePending_{false};
    SettingsStore* store_;
    std::string serversKeyPath_;
    std::shared_ptr<UploadNotifier> notifier_;
    ConnectionTimeouts timeouts_;
    // Shared by every connection, so that one outage of an account is one pause.
    RetryPause pauses_;
    // The busy check and the pass's connections: the upload thread's own.
    std::unique_ptr<UploadDispatchState> dispatch_;
    // The server folders listed in the current pass, for the connections' checks of changes made
    // on the server.
    PassListings listings_;
};

}  // namespace harrowdale
