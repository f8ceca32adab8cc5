/*
 * Turns local renames and deletions into server jobs, going by what the ledger's record says was
 * sent. Renames are queued at once, while removals collect per task in pending_ until the gatherer
 * thread finds a batch due and settles it. Settling checks the folder and the files again, then
 * queues the delete jobs, parks them in held_ for the user, or only logs a refusal. Opening a
 * project and SettleNow settle on the calling thread instead. lock_ covers the shared state but is
 * released around disk checks, queueing and alerts.
 */
#include "mirror/server_mirror.h"

#include <sys/stat.h>

#include <algorithm>

#include "catchup/catchup_scan.h"
#include "mirror/deletion_guard.h"
#include "platform/shown_name.h"
#include "watch/file_filter.h"

namespace harrowdale {
namespace {

std::string TitleOf(const Task& task) {
    return task.name.empty() ? task.source.path : task.name;
}

bool Reduced(const Task& task, const std::string& name) {
    return task.reduceImages != 0 && HasImageExtension(name);
}

// Scans the whole task folder, so Settle asks only when the answer can change the verdict.
bool AnyAcceptedFile(const Task& task) {
    std::vector<ScannedFile> files;
    ScanTaskFolder(task, files);
    return !files.empty();
}

}  // namespace

std::vector<UploadJob> DeleteJobsFor(const Task& task, const CatchUpRecord& record,
                                     const std::vector<std::string>& names) {
    std::vector<UploadJob> jobs;
    std::string remoteFolder = task.remoteFolder;
    std::replace(remoteFolder.begin(), remoteFolder.end(), '\\', '/');
    for (const std::string& name : RecordedFilesUnder(record, names)) {
        if (Reduced(task, name)) {
            continue;
        }
        UploadJob job;
        job.kind = JobKind::kDelete;
        job.account = task.account;
        job.localPath = JoinPath(task.source.path, name);
        job.remotePath = TaskRemotePath(task, name);
        job.watchedFolder = task.source.path;
        job.fromRemotePath = remoteFolder;
        // RecordedFilesUnder returns only names from this same record, so the result of Find is
        // used without a check.
        job.expectedSize = record.Find(name)->size;
        job.expectedServer = record.Find(name)->server;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Builds one rename job that carries its own follow-ups: afterRename holds uploads for content
// that differs from the record, and ifRefused holds the substitute, which is uploading the new
// names and, if the task mirrors deletions, deleting the old ones.
std::optional<UploadJob> RenameJobFor(const Task& task, const CatchUpRecord& record,
                                      const std::string& oldName, const std::string& newName, bool folder) {
    UploadJob job;
    job.kind = JobKind::kRename;
    job.account = task.account;
    job.localPath = JoinPath(task.source.path, newName);
    job.remotePath = TaskRemotePath(task, newName);
    job.fromLocalPath = JoinPath(task.source.path, oldName);
    job.fromRemotePath = TaskRemotePath(task, oldName);
    job.watchedFolder = task.source.path;
    job.folder = folder;
    if (!folder) {
        const auto sent = record.Find(oldName);
        if (!sent) {
            return std::nullopt;
        }
        // Changed since it was sent: renamed all the same (the server's copy is ours), then sent.
        const auto now = MarkOfFile(job.localPath);
        // A file that yields no mark counts as changed, so its upload is added too.
        if (!now || !(*now == *sent)) {
            job.afterRename.push_back(TaskUploadJob(task, newName));
        }
        job.ifRefused.push_back(TaskUploadJob(task, newName));
        if (task.options.mirrorDeletes) {
            for (UploadJob& gone : DeleteJobsFor(task, record, {oldName})) {
                job.ifRefused.push_back(std::move(gone));
            }
        }
        return job;
    }
    const std::vector<std::string> recorded = RecordedFilesUnder(record, {oldName});
    if (recorded.empty()) {
        return std::nullopt;
    }
    std::vector<ScannedFile> files;
    ScanTaskFolder(task, files, nullptr, newName);
    std::sort(files.begin(), files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.name < b.name; });
    for (const ScannedFile& file : files) {
        // Swaps the folder part to find the name the file was recorded under: with "img" renamed
        // to "pics", "pics/a.bmp" gives "/a.bmp" and so "img/a.bmp". This relies on the scan
        // returning names that begin with newName.
        const std::string before = oldName + file.name.substr(newName.size());
        const auto sent = record.Find(before);
        // A file the record does not know under its old name, or knows with another mark, needs an
        // upload after the rename; an unchanged one just moves along with the folder.
        if (!sent || !(*sent == file.mark)) {
            job.afterRename.push_back(TaskUploadJob(task, file.name));
        }
        job.ifRefused.push_back(TaskUploadJob(task, file.name));
    }
    if (task.options.mirrorDeletes) {
        for (UploadJob& gone : DeleteJobsFor(task, record, {oldName})) {
            job.ifRefused.push_back(std::move(gone));
        }
    }
    return job;
}

ServerMirror::ServerMirror(CatchUpLedger& ledger, UploadPusher& uploads, StringLog& log, AlertSink alert,
                           std::chrono::milliseconds gatherDelay)
    : ledger_(ledger), uploads_(uploads), log_(log), alert_(std::move(alert)), gatherDelay_(gatherDelay) {}

// The gatherer thread uses the members, and destroying a std::thread that is still joinable ends
// the program, so it is joined first.
ServerMirror::~ServerMirror() {
    Stop();
}

void ServerMirror::Reset(const std::vector<Task>& tasks) {
    std::lock_guard guard(lock_);
    std::map<std::string, dev_t> devices;
    for (const Task& task : tasks) {
        struct stat st {};
        // A device already noted is kept and not read again: if the drive has gone since, a fresh
        // stat would record the bare mount point as the expected file system. A folder that is
        // missing now gets no entry, and its device goes unchecked until a later Reset finds it.
        if (auto known = devices_.find(task.source.path); known != devices_.end()) {
            devices.insert(*known);
        } else if (::stat(task.source.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            devices.emplace(task.source.path, st.st_dev);
        }
    }
    devices_ = std::move(devices);
    // Tasks are matched by equality, so an edited task that no longer compares equal counts as
    // gone and loses its gathered and held deletions.
    auto gone = [&](const Task& task) { return std::find(tasks.begin(), tasks.end(), task) == tasks.end(); };
    std::erase_if(pending_, [&](const Pending& each) { return gone(each.task); });
    std::erase_if(held_, [&](const HeldDeletions& each) { return gone(each.task); });
}

// Takes effect from the next Settle; batches already held are not judged again.
void ServerMirror::SetAllowance(std::size_t allowance) {
    std::lock_guard guard(lock_);
    allowance_ = allowance;
}

// False means nothing was queued and the new name is left to the caller; on true, any upload the
// rename still needs travels inside the job.
bool ServerMirror::Renamed(const Task& task, const std::string& oldName, const std::string& newName,
                           bool folder) {
    const std::optional<CatchUpRecord> record = ledger_.Current(task);
    if (!record) {
        return false;
    }
    auto job = RenameJobFor(task, *record, oldName, newName, folder);
    if (!job) {
        return false;
    }
    uploads_.PushChange(*job);
    return true;
}

void ServerMirror::Removed(const Task& task, const std::string& name) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        // Every removal moves the batch's moment on: a folder deleted file by file is one batch.
        const auto due = Clock::now() + gatherDelay_;
        auto batch = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const Pending& each) { return each.task == task; });
        if (batch == pending_.end()) {
            // With the default delay of 5 s, removals at 0 s and 3 s form one batch due at 8 s,
            // not at 5 s. A name may be listed twice, as RecordedFilesUnder drops duplicates.
            pending_.push_back({task, {name}, due});
        } else {
            batch->names.push_back(name);
            batch->due = due;
        }
        // The thread starts with the first removal, so a mirror that sees none never runs one. It
        // blocks on lock_ until this block ends.
        if (!gatherer_.joinable()) {
            gatherer_ = std::thread([this] { GathererMain(); });
        }
    }
    wake_.notify_all();
}

void ServerMirror::RemovedWhileStopped(const Task& task, const std::vector<std::string>& names) {
    if (!names.empty()) {
        Settle(task, names);
    }
}

// After each wait the loop starts over and looks at everything again, because a wake-up may be
// spurious, the batch's due time may have moved on, or Stop may have cleared the list.
void ServerMirror::GathererMain() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(guard);
            continue;
        }
        auto first = std::min_element(pending_.begin(), pending_.end(),
                                      [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (Clock::now() < first->due) {
            wake_.wait_until(guard, first->due);
            continue;
        }
        // The batch leaves the list before the lock is released, since other threads may change
        // pending_ meanwhile and would invalidate the iterator. Settle takes lock_ itself, so
        // calling it with the lock held would deadlock. Removals arriving during Settle start a
        // new batch.
        Pending batch = std::move(*first);
        pending_.erase(first);
        guard.unlock();
        Settle(batch.task, batch.names);
        guard.lock();
    }
}

// Takes the batches whether due or not. One that the gatherer has already removed from the list is
// not among them.
void ServerMirror::SettleNow() {
    std::vector<Pending> batches;
    {
        std::lock_guard guard(lock_);
        batches.swap(pending_);
    }
    for (const Pending& batch : batches) {
        Settle(batch.task, batch.names);
    }
}

// Must be called without lock_. Device and allowance are copied under it, so the slow disk checks
// do not block Removed.
void ServerMirror::Settle(const Task& task, const std::vector<std::string>& names) {
    std::optional<dev_t> device;
    std::size_t allowance = 0;
    {
        std::lock_guard guard(lock_);
        if (auto known = devices_.find(task.source.path); known != devices_.end()) {
            device = known->second;
        }
        allowance = allowance_;
    }
    const FolderState state = CheckTaskFolder(task.source.path, device);
    const std::optional<CatchUpRecord> record = ledger_.Current(task);
    if (!record) {
        return;  // nothing is known to be ours
    }
    std::vector<UploadJob> jobs;
    // In any other state the files would all look gone, so no jobs are built and the verdict rests
    // on the state alone.
    if (state == FolderState::kPresent) {
        std::vector<std::string> gone;
        // Saved again in the meantime (a save that deletes, then writes): not deleted.
        for (const std::string& name : RecordedFilesUnder(*record, names)) {
            // A file still on disk that the task no longer accepts counts as gone too.
            if (!MarkOfFile(JoinPath(task.source.path, name)) || !AcceptsFile(task, name)) {
                gone.push_back(name);
            }
        }
        jobs = DeleteJobsFor(task, *record, gone);
        // Happens when every file came back, none was recorded, or only reduced images are left.
        if (jobs.empty()) {
            return;
        }
    }
    // Without the folder there are no jobs to count; the 1 is a filler, as a refusal does not look
    // at it.
    const std::size_t candidates = state == FolderState::kPresent ? jobs.size() : 1;
    // Spares the scan when it cannot matter: 12 deletions of 40 recorded files pass filesLeft as
    // true unscanned, while 12 of 12 make AnyAcceptedFile look.
    const bool mayBeEmptied = candidates > 1 && candidates >= record->Size();
    const DeletionDecision decision =
        JudgeDeletions(TitleOf(task), task.source.path, state, candidates, record->Size(),
                       !mayBeEmptied || AnyAcceptedFile(task), allowance);
    switch (decision.verdict) {
        case DeletionVerdict::kRefuse:
            log_.AddLine(decision.line);
            return;
        case DeletionVerdict::kHold: {
            log_.AddLine(decision.line);
            {
                std::lock_guard guard(lock_);
                auto held = std::find_if(held_.begin(), held_.end(),
                                         [&](const HeldDeletions& each) { return each.task == task; });
                if (held == held_.end()) {
                    held_.push_back({task, decision.line, std::move(jobs)});
                } else {
                    // One batch per task: the later deletions join the ones already waiting.
                    for (UploadJob& job : jobs) {
                        // The same file can be reported again while its batch waits; an equal job
                        // is not added twice.
                        if (std::find(held->jobs.begin(), held->jobs.end(), job) == held->jobs.end()) {
                            held->jobs.push_back(std::move(job));
                        }
                    }
                    held->reason = decision.line;
                }
            }
            // Called after lock_ is released, so the sink may call Held or DeleteHeld without
            // deadlock. The sink is optional, and calling an empty std::function would throw.
            if (alert_) {
                alert_({UploadAlertKind::DeletionsHeld, TitleOf(task), decision.line});
            }
            return;
        }
        case DeletionVerdict::kDelete:
            for (const UploadJob& job : jobs) {
                uploads_.PushChange(job);
            }
            return;
    }
}

// Returns a copy, so an index read from it holds only until a batch is taken or Reset drops one.
std::vector<HeldDeletions> ServerMirror::Held() const {
    std::lock_guard guard(lock_);
    return held_;
}

// Moving the batch out under the lock means two callers cannot both act on it. Later batches shift
// down: after index 0 is taken, the former 1 is 0.
bool ServerMirror::TakeHeld(std::size_t index, HeldDeletions& batch) {
    std::lock_guard guard(lock_);
    if (index >= held_.size()) {
        return false;
    }
    batch = std::move(held_[index]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// The jobs go out as they were built when the batch was held; the user's word stands in for the
// guards.
bool ServerMirror::DeleteHeld(std::size_t index) {
    HeldDeletions batch;
    if (!TakeHeld(index, batch)) {
        return false;
    }
    for (const UploadJob& job : batch.jobs) {
        uploads_.PushChange(job);
    }
    return true;
}

bool ServerMirror::KeepHeld(std::size_t index) {
    HeldDeletions batch;
    if (!TakeHeld(index, batch)) {
        return false;
    }
    // What the user keeps on the server is no longer ours to delete later.
    for (const UploadJob& job : batch.jobs) {
        ledger_.NoteForgotten(job);
    }
    log_.AddLine("Kept on the server: " + std::to_string(batch.jobs.size()) + " files of " +
                 ShownName(TitleOf(batch.task)));
    return true;
}

// Held batches stay. Must not be called from the gatherer thread, for instance through the alert
// sink, as a thread cannot join itself.
void ServerMirror::Stop() {
    std::thread gatherer;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        pending_.clear();
        // Moved out so the join can run without lock_, which the gatherer needs in order to see
        // stopping_ and finish.
        gatherer = std::move(gatherer_);
    }
    wake_.notify_all();
    if (gatherer.joinable()) {
        gatherer.join();
    }
    std::lock_guard guard(lock_);
    // Cleared only after the join, or the gatherer could miss the request and keep running. From
    // here a new removal may start a fresh thread.
    stopping_ = false;
}

}  // namespace harrowdale
