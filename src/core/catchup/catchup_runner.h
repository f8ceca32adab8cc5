#pragma once

// Scans tasks' folders and queues what a catch-up (or "Upload All Now") sends, on a thread of its
// own: a large tree must not hold up the window, nor a reload's signals. The thread exists only
// while there is work; requests made meanwhile wait their turn.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_plan.h"
#include "project/task.h"
#include "upload/string_log.h"
#include "upload/upload_job.h"
#include "watch/dispatch_change.h"

namespace harrowdale {

// Uploads (local path, remote path) that were waiting in the queue when a request was made.
using WaitingUploads = std::set<std::pair<std::string, std::string>>;

struct CatchUpRequest {
    Task task;
    CatchUpMode mode = CatchUpMode::kChanged;
    // Not pushed again: each job reads its file when its turn comes, so it sends what the scan
    // would. Pushed anyway, a job the queue has begun or finished meanwhile (its upload not yet
    // in the record the scan was planned against) would send the same file a second time.
    std::shared_ptr<const WaitingUploads> waiting{};
};

// What one request came to.
struct CatchUpOutcome {
    Task task;
    CatchUpMode mode = CatchUpMode::kChanged;
    bool unreadable = false;   // the folder could not be listed: nothing was decided
    bool firstRun = false;     // the task had no record
    std::size_t accepted = 0;  // files the task accepts now
    std::size_t queued = 0;
};

struct CatchUpTotals {
    uint64_t tasks = 0;       // requests done (a folder that could not be read counts too)
    uint64_t queued = 0;      // files pushed
    uint64_t firstRuns = 0;   // tasks that had no record
    uint64_t unreadable = 0;  // tasks whose folder could not be listed
};

class CatchUpRunner {
public:
    // All three must outlive the runner. write false: a dry run, which writes no record.
    CatchUpRunner(CatchUpLedger& ledger, UploadPusher& pusher, StringLog& log, bool write = true);
    // Cancels and waits.
    ~CatchUpRunner();
    CatchUpRunner(const CatchUpRunner&) = delete;
    CatchUpRunner& operator=(const CatchUpRunner&) = delete;

    // With a mirror, files renamed while stopped are renamed on the server, and recorded files that
    // are gone go to it as deletions (for tasks that mirror them). Set before the first Run.
    void SetMirror(ChangeMirror* mirror) { mirror_ = mirror; }

    void Run(std::vector<CatchUpRequest> requests);
    // Drops the requests not yet begun, ends the one in hand at its next folder and waits for the
    // thread. Files already pushed stay queued.
    void Cancel();
    // Waits until every request made so far is done. False when the time ran out.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // The outcomes so far, summed.
    CatchUpTotals Totals() const;
    // Every request's outcome so far, in the order they were done.
    std::vector<CatchUpOutcome> Outcomes() const;

private:
    void Main();
    void Handle(const CatchUpRequest& request);

    CatchUpLedger& ledger_;
    UploadPusher& pusher_;
    StringLog& log_;
    const bool write_;
    ChangeMirror* mirror_ = nullptr;

    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::deque<CatchUpRequest> requests_;
    bool running_ = false;
    std::vector<CatchUpOutcome> outcomes_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace harrowdale
