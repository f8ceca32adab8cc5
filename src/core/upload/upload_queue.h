#pragma once

// The project's upload queue and its single upload thread. Pushes come from the watcher thread,
// StartWorker/StopWorker and the pause switch from the front; everything touching the network runs
// on the upload thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ftp/ftp_client.h"
#include "upload/string_log.h"
#include "upload/upload_job.h"
#include "upload/upload_notifier.h"

namespace harrowdale {

class SettingsStore;
class UploadQueue;
struct UploadWorkerState;

// Runs one job (the upload thread's own copy) that passed the busy check. True: the job stays
// queued at its position; false: it left that position (uploaded, given up, or moved to the end
// of the queue to be sent once more).
bool ProcessJob(UploadQueue& queue, UploadJob job, std::size_t position);

// What a front can watch without touching the jobs themselves.
struct UploadQueueStatus {
    std::size_t pending = 0;
    bool workerRunning = false;
    bool inPass = false;    // the upload thread is working through the jobs
    uint64_t passes = 0;    // passes that found jobs and have ended
    uint64_t wakeups = 0;   // pushes that woke the upload thread
    uint64_t uploaded = 0;  // successful uploads
    uint64_t givenUp = 0;   // jobs removed without an upload (logged; or the account or file is gone)
    uint64_t kept = 0;      // failures that may pass: the job stays queued and its account pauses
    uint64_t resent = 0;    // uploads to be made once more: the file changed while it was sent
    uint64_t changes = 0;   // grows whenever anything above changes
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
              uint32_t extraFlags = 0, const std::string& watchedFolder = {}) override;
    void PushImage(const std::string& account, const std::string& localPath, const std::string& remotePath,
                   int32_t maxWidth, int32_t maxHeight, uint32_t extraFlags = 0,
                   const std::string& watchedFolder = {}) override;

    // serversKeyPath: the store path of the accounts key, e.g. "Software\\Kestly\\Harrowdale\\Servers".
    bool StartWorker(const std::string& serversKeyPath);
    // Waits for the job in hand to finish, ends the thread and discards every pending job.
    void StopWorker();

    // Erases the job at position when there is one; later jobs move down by one.
    void RemoveJob(std::size_t position);
    // Upload thread only.
    void CloseConnections();

    StringLog& Log() { return log_; }

    bool Active() const { return active_.load(); }
    void SetActive(bool active);

    // Settings for the front to make before StartWorker.
    void SetNotifier(std::shared_ptr<UploadNotifier> notifier);
    void SetTimeouts(const FtpTimeouts& timeouts);

    std::size_t PendingJobs() const;
    std::vector<UploadJob> PendingJobList() const;
    UploadQueueStatus Status() const;
    // Waits until the status differs from `seen` (by its change count) or the time is up.
    UploadQueueStatus WaitForChange(const UploadQueueStatus& seen, std::chrono::milliseconds timeout) const;

private:
    friend bool ProcessJob(UploadQueue& queue, UploadJob job, std::size_t position);
    enum class Outcome {
        Uploaded,
        Changed,  // sent, but the file changed meanwhile: to be sent again
        GivenUp,
        Vanished,  // the file is gone: nothing to send, and a new save queues it again
        Kept,      // a failure that may pass: stays for a later pass
    };

    void AddJob(const std::string& account, const std::string& localPath, std::string remotePath,
                uint32_t flags, int32_t maxWidth, int32_t maxHeight, const std::string& watchedFolder);
    void Wake();
    void WorkerMain();
    // How long the upload thread may sleep: until the next pass is due or an account's pause ends.
    std::chrono::milliseconds NextWait() const;
    // False when waiting failed; woken says whether a push or a stop came before the time was up.
    bool WaitForWake(std::chrono::milliseconds timeout, bool& woken);
    // Upload thread only: forgets the connections the servers have closed meanwhile.
    void DropClosedConnections();
    // From here until FinishJob the job at position is being read and sent: a push of the same
    // file in that time asks for one more upload.
    void BeginTransfer(std::size_t position);
    // Counts the outcome and, unless the job is kept, takes it from its position, in one step so
    // that a watcher never sees the job gone without knowing why. A job to be sent once more (it
    // changed, or was pushed again during its upload) goes to the end of the queue, where a push
    // would have put it. Returns whether the job stays at its position.
    bool FinishJob(std::size_t position, Outcome outcome);
    // After a job left the queue: a run of uploads that has emptied the queue ends with the sound.
    void SoundWhenEmptied(Outcome outcome);
    void SetInPass(bool inPass);
    static std::string Key(const std::string& localPath, const std::string& remotePath);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<UploadJob> jobs_;
    std::unordered_set<std::string> jobKeys_;
    // The key of the job between BeginTransfer and FinishJob, and whether it was pushed meanwhile.
    std::string inHandKey_;
    bool inHand_ = false;
    bool inHandAgain_ = false;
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
    FtpTimeouts timeouts_;
    // Accounts and connections: the upload thread's own.
    std::unique_ptr<UploadWorkerState> worker_;
};

}  // namespace harrowdale
