/*
 * Works through a queue of requests on one worker thread. Run appends requests and starts Main
 * when none is running; Main takes them one at a time, and Handle scans, plans and pushes without
 * holding lock_, taking it only to add the outcome. lock_ guards requests_, running_, outcomes_
 * and thread_. cancel_ is atomic because the scan and the push loops read it without the lock.
 */
#include "catchup/catchup_runner.h"

#include <malloc.h>

#include "catchup/catchup_scan.h"
#include "platform/shown_name.h"
#include "project/watch_list.h"
#include "watch/dispatch_change.h"

namespace harrowdale {
namespace {

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

}  // namespace

CatchUpRunner::CatchUpRunner(CatchUpLedger& ledger, UploadPusher& pusher, StringLog& log, bool write)
    : ledger_(ledger), pusher_(pusher), log_(log), write_(write) {}

CatchUpRunner::~CatchUpRunner() {
    Cancel();
}

void CatchUpRunner::Run(std::vector<CatchUpRequest> requests) {
    if (requests.empty()) {
        return;
    }
    std::lock_guard guard(lock_);
    for (auto& request : requests) {
        requests_.push_back(std::move(request));
    }
    if (!running_) {
        // The thread of an earlier run has ended or is about to: it touches nothing any more.
        if (thread_.joinable()) {
            // Main takes lock_ no more after clearing running_, so it can be joined with the lock
            // held. Assigning to a std::thread that is still joinable would end the program.
            thread_.join();
        }
        running_ = true;
        thread_ = std::thread([this] { Main(); });
    }
}

void CatchUpRunner::Cancel() {
    std::thread thread;
    {
        std::lock_guard guard(lock_);
        requests_.clear();
        cancel_.store(true);
        // Main and Handle need lock_ to finish, so the thread is moved out and joined without it.
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.join();
    }
    std::lock_guard guard(lock_);
    running_ = false;
    outcomes_.clear();
    // Lowered only after the join: sooner, the worker could miss it and go on pushing. Left set,
    // it would end later runs before their first request.
    cancel_.store(false);
    idle_.notify_all();
}

bool CatchUpRunner::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // With nothing running this returns true at once.
    return idle_.wait_for(guard, timeout, [this] { return !running_; });
}

CatchUpTotals CatchUpRunner::Totals() const {
    std::lock_guard guard(lock_);
    CatchUpTotals totals;
    for (const CatchUpOutcome& outcome : outcomes_) {
        ++totals.tasks;
        totals.queued += outcome.queued;
        totals.firstRuns += outcome.firstRun ? 1 : 0;
        totals.unreadable += outcome.unreadable ? 1 : 0;
    }
    return totals;
}

std::vector<CatchUpOutcome> CatchUpRunner::Outcomes() const {
    std::lock_guard guard(lock_);
    return outcomes_;
}

void CatchUpRunner::Main() {
    for (;;) {
        CatchUpRequest request;
        {
            std::lock_guard guard(lock_);
            if (requests_.empty() || cancel_.load()) {
                // Finding the queue empty and clearing running_ are one locked step; apart, a
                // request added between them would wait with no thread to take it.
                running_ = false;
                idle_.notify_all();
                break;
            }
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        Handle(request);
    }
    // A large tree's names and records were held for a moment only; an idle program should not
    // keep their memory.
    ::malloc_trim(0);
}

void CatchUpRunner::Handle(const CatchUpRequest& request) {
    const Task& task = request.task;
    std::vector<ScannedFile> scanned;
    if (!ScanTaskFolder(task, scanned, &cancel_)) {
        // A cancelled scan returns false just as an unreadable folder does, so cancel_ is asked
        // first; otherwise the folder would be counted as unreadable.
        if (cancel_.load()) {
            return;
        }
        // A folder that cannot be read says nothing about what changed: its record stays as it
        // is. The watcher reports the folder itself.
        if (request.mode == CatchUpMode::kAll) {
            log_.AddLine("Nothing uploaded: cannot read the folder " + ShownName(task.source.path));
        }
        std::lock_guard guard(lock_);
        outcomes_.push_back({task, request.mode, true, false, 0, 0});
        return;
    }
    const std::size_t accepted = scanned.size();
    std::string problem;
    const bool mirrored = mirror_ != nullptr;
    const bool deletes = mirrored && task.options.mirrorDeletes;
    TaskPlan plan = ledger_.Plan(task, std::move(scanned), request.mode, write_, &problem, mirrored, deletes);
    // A problem with the record is only logged; the plan that came with it is still carried out.
    if (!problem.empty()) {
        log_.AddLine("Catch-up record: " + problem);
    }
    if (request.waiting != nullptr && !request.waiting->empty()) {
        // Matched on both paths, so a file waiting for one remote path is still pushed for
        // another. Done before the log line, whose count then leaves out the waiting files.
        std::erase_if(plan.toSend, [&](const std::string& name) {
            const UploadJob job = TaskUploadJob(task, name);
            return request.waiting->count({job.localPath, job.remotePath}) != 0;
        });
    }
    if (!plan.toSend.empty()) {
        log_.AddLine(request.mode == CatchUpMode::kAll
                         ? "Uploading all " + Files(plan.toSend.size()) + " in " + ShownName(task.source.path)
                         : "Catching up: " + Files(plan.toSend.size()) + " new or changed in " +
                               ShownName(task.source.path));
    }
    // The same way a reported change becomes an upload, for this task alone: the remote name,
    // the image rule and the task's folder for links all come out the same.
    WatchList one;
    one.Append(task);
    DispatchContext dispatch;
    dispatch.tasks = &one;
    dispatch.uploads = &pusher_;
    dispatch.mirror = mirror_;
    std::size_t pushed = 0;
    for (const auto& [from, to] : plan.renamed) {
        if (cancel_.load()) {
            break;
        }
        // mirror_ is used unchecked, so a plan made without a mirror must hold no renames. When
        // Renamed returns false, the new name is dispatched as a changed file instead.
        if (!mirror_->Renamed(task, from, to, /*folder=*/false)) {
            DispatchChange(&dispatch, &task.source, &to, nullptr, ChangeAction::Modified);
        }
        // Counted whichever way it went: 2 renames and 3 files to send make 5 queued.
        ++pushed;
    }
    for (const std::string& name : plan.toSend) {
        if (cancel_.load()) {
            break;
        }
        DispatchChange(&dispatch, &task.source, &name, nullptr, ChangeAction::Modified);
        ++pushed;
    }
    // deletes is true only with a mirror, so mirror_ is not null here. The gone files are handed
    // over last, as one list, and not once a cancel is seen.
    if (deletes && !plan.gone.empty() && !cancel_.load()) {
        mirror_->RemovedWhileStopped(task, plan.gone);
    }
    std::lock_guard guard(lock_);
    outcomes_.push_back({task, request.mode, false, plan.firstRun, accepted, pushed});
}

}  // namespace harrowdale
