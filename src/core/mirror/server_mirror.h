#pragma once

// Renames and deletions in a task's folder, followed on the server. A rename becomes one rename on
// the server when the record says the old name holds what we sent; deletions (only for tasks that
// ask for them) are gathered for a few seconds, checked against the guards and then queued, or held
// for the user's word.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "project/task.h"
#include "upload/string_log.h"
#include "upload/upload_alert.h"
#include "upload/upload_job.h"
#include "watch/dispatch_change.h"

namespace harrowdale {

// Deletions of one task waiting for the user's word.
struct HeldDeletions {
    Task task;
    std::string reason;           // the Activity line that held them
    std::vector<UploadJob> jobs;  // one delete job per file, in name order
};

// The delete jobs for recorded files of a task, each with the size the server should still have.
// Reduced images are left out: what the server holds is not the size of the file here.
std::vector<UploadJob> DeleteJobsFor(const Task& task, const CatchUpRecord& record,
                                     const std::vector<std::string>& names);

// The rename job for oldName -> newName of the task, when the record says the server's copy under
// the old name is ours; none otherwise (the caller uploads the new name).
std::optional<UploadJob> RenameJobFor(const Task& task, const CatchUpRecord& record,
                                      const std::string& oldName, const std::string& newName, bool folder);

class ServerMirror : public ChangeMirror {
public:
    using Clock = std::chrono::steady_clock;
    using AlertSink = std::function<void(const UploadAlert&)>;
    // How long deletions gather: a save that deletes the file, then writes it again, deletes nothing.
    static constexpr std::chrono::milliseconds kGatherDelay{5000};

    // ledger, uploads and log must outlive the mirror.
    ServerMirror(CatchUpLedger& ledger, UploadPusher& uploads, StringLog& log, AlertSink alert = {},
                 std::chrono::milliseconds gatherDelay = kGatherDelay);
    ~ServerMirror() override;
    ServerMirror(const ServerMirror&) = delete;
    ServerMirror& operator=(const ServerMirror&) = delete;

    // The project's tasks as they are now: each folder's file system is noted (a folder found on
    // another one later was unmounted); gathered and held deletions of tasks that are gone go.
    void Reset(const std::vector<Task>& tasks);
    // A higher limit of deletions at once, for this run (harrowdale-cli run --allow-deletes N).
    void SetAllowance(std::size_t allowance);

    bool Renamed(const Task& task, const std::string& oldName, const std::string& newName,
                 bool folder) override;
    void Removed(const Task& task, const std::string& name) override;
    // Recorded files found gone when the project opened: judged at once, as one batch.
    void RemovedWhileStopped(const Task& task, const std::vector<std::string>& names) override;

    std::vector<HeldDeletions> Held() const;
    // The user's word on the held batch at index: carried out, or kept on the server (and forgotten,
    // so they are not asked about again). False when there is no such batch.
    bool DeleteHeld(std::size_t index);
    bool KeepHeld(std::size_t index);

    // Judges every gathered batch now, without waiting (for a front that is closing, and tests).
    void SettleNow();
    // Ends the gathering thread; gathered deletions are dropped (the next open finds them).
    void Stop();

private:
    // Removes batch INDEX from the held ones; false when there is none by that index.
    bool TakeHeld(std::size_t index, HeldDeletions& batch);
    struct Pending {
        Task task;
        std::vector<std::string> names;
        Clock::time_point due;
    };

    void Settle(const Task& task, const std::vector<std::string>& names);
    void GathererMain();

    CatchUpLedger& ledger_;
    UploadPusher& uploads_;
    StringLog& log_;
    AlertSink alert_;
    const std::chrono::milliseconds gatherDelay_;

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    std::map<std::string, dev_t> devices_;  // by task folder
    std::size_t allowance_ = 0;
    std::vector<Pending> pending_;
    std::vector<HeldDeletions> held_;
    bool stopping_ = false;
    std::thread gatherer_;
};

}  // namespace harrowdale
