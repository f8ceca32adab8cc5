// harrowdale-cli sync: what `run` would catch up at start, once, without watching: every task's
// folder is compared with the record of what was sent, and what is new or differs is uploaded
// (or, with --dry-run, listed). --all sends every file the tasks accept.

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catchup/catchup_ledger.h"
#include "catchup/catchup_notifier.h"
#include "catchup/catchup_paths.h"
#include "catchup/catchup_runner.h"
#include "cli/command.h"
#include "cli/line_printer.h"
#include "cli/terminal_text.h"
#include "mirror/server_mirror.h"
#include "platform/settings_store.h"
#include "project/project_file.h"
#include "servers/account_store.h"
#include "session/project_lock.h"
#include "upload/part_file.h"
#include "upload/upload_queue.h"
#include "upload/upload_settings.h"
#include "upload/upload_source.h"

namespace harrowdale::cli {
namespace {

using namespace std::chrono_literals;

constexpr char kUsage[] = "sync [--dry-run] [--all] [--deletes [--apply]] PROJECT";

// Takes what a catch-up would queue, to be listed instead of sent.
class ListingPusher : public UploadPusher {
public:
    void Push(const std::string&, const std::string& localPath, const std::string& remotePath, uint32_t,
              const std::string& watchedFolder, const ServerPermissions&) override {
        Add(localPath, remotePath, watchedFolder);
    }
    void PushImage(const std::string&, const std::string& localPath, const std::string& remotePath, int32_t,
                   int32_t, uint32_t, const std::string& watchedFolder, const ServerPermissions&) override {
        Add(localPath, remotePath, watchedFolder);
    }
    void PushChange(const UploadJob& job) override {
        std::lock_guard guard(lock_);
        changes_.push_back(job.kind == JobKind::kRename ? "Would rename: " + ShownName(job.fromRemotePath) +
                                                              " to " + ShownName(job.remotePath)
                                                        : "Would delete: " + ShownName(job.remotePath));
    }
    std::vector<std::string> Take() {
        std::lock_guard guard(lock_);
        return std::move(lines_);
    }

private:
    // What the upload would skip (a link out of the folder, a FIFO, a part file's name) is said as
    // the upload would say it, not listed as an upload. Only looked at, never read.
    void Add(const std::string& local, const std::string& remote, const std::string& watchedFolder) {
        std::string skipped;
        if (IsPartFileName(local)) {
            skipped = "Skipped: " + ShownName(local) + " is named like a part file";
        } else if (auto source = OpenUploadSource(local, watchedFolder); !source) {
            skipped = source.error().skipped;
        }
        std::lock_guard guard(lock_);
        if (!skipped.empty()) {
            changes_.push_back(std::move(skipped));
            return;
        }
        lines_.push_back(local + " to " + remote);
    }
    std::mutex lock_;
    std::vector<std::string> lines_;

public:
    std::vector<std::string> changes_;  // whole lines, for renames and deletions
};

void PrintFirstRuns(const std::vector<CatchUpOutcome>& outcomes, bool dryRun) {
    for (const CatchUpOutcome& outcome : outcomes) {
        if (outcome.unreadable) {
            std::cerr << "harrowdale-cli: cannot read the folder " << ShownName(outcome.task.source.path)
                      << "\n";
        } else if (outcome.firstRun && outcome.mode == CatchUpMode::kChanged) {
            std::cout << "First sync of " << ShownName(outcome.task.source.path) << ": its "
                      << outcome.accepted << (dryRun ? " files would count" : " files count")
                      << " as uploaded, none sent (--all sends them)\n";
        }
    }
}

int RunSync(const std::vector<std::string>& args) {
    bool dryRun = false;
    bool all = false;
    bool deletes = false;
    bool apply = false;
    std::string project;
    for (const auto& arg : args) {
        if (arg == "--dry-run") {
            dryRun = true;
        } else if (arg == "--deletes") {
            deletes = true;
        } else if (arg == "--apply") {
            apply = true;
        } else if (arg == "--all") {
            all = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError(kUsage, "unknown option '" + arg + "'");
        } else if (project.empty()) {
            project = arg;
        } else {
            return UsageError(kUsage, "more than one project");
        }
    }
    if (project.empty()) {
        return UsageError(kUsage, "no project file");
    }
    if (apply && (!deletes || dryRun)) {
        return UsageError(kUsage, "--apply goes with --deletes, without --dry-run");
    }
    // --deletes alone lists every deletion, held or not, and changes nothing.
    if (deletes && !apply) {
        dryRun = true;
    }

    WatchList list;
    if (auto read = ReadProjectFile(project, list); !read) {
        std::cerr << ForTerminal(read.error().message) << "\n";
        return kExitDataError;
    }
    std::vector<Task> tasks;
    {
        auto lock = list.Lock();
        tasks = list.Tasks();
    }
    // A sync beside a running project would send its files a second time; a dry run sends nothing.
    std::unique_ptr<ProjectLock> projectLock;
    if (!dryRun) {
        auto taken = ProjectLock::Take(CanonicalProjectPath(project));
        if (!taken) {
            std::cerr << ForTerminal(taken.error()) << "\n";
            return kExitFailed;
        }
        projectLock = std::move(*taken);
    }

    SettingsStore& store = SettingsStore::Default();
    CatchUpLedger ledger;
    ledger.Reset(project, tasks);
    UploadQueue queue(&store);
    queue.SetTimeouts(UploadTimeouts(store));
    queue.SetNotifier(std::make_shared<CatchUpNotifier>(ledger, nullptr));
    ListingPusher listing;
    UploadPusher& pusher = dryRun ? static_cast<UploadPusher&>(listing) : queue;
    CatchUpRunner runner(ledger, pusher, queue.Log(), /*write=*/!dryRun);
    ServerMirror mirror(ledger, pusher, queue.Log());
    mirror.Reset(tasks);
    runner.SetMirror(&mirror);

    std::vector<CatchUpRequest> requests;
    for (const Task& task : tasks) {
        requests.push_back({task, all ? CatchUpMode::kAll : CatchUpMode::kChanged});
    }
    ConsoleOut console;
    LinePrinter printer(queue.Log(), console);
    runner.Run(std::move(requests));
    if (!dryRun && !queue.StartWorker(kServersKeyPath)) {
        printer.Stop();
        std::cerr << "harrowdale-cli: the upload thread could not be started\n";
        return kExitFailed;
    }
    while (!runner.WaitIdle(1s)) {
    }
    // The user's word on deletions held for being too many at once.
    std::vector<HeldDeletions> held = mirror.Held();
    if (apply) {
        while (mirror.DeleteHeld(0)) {
        }
        held.clear();
    }
    const std::vector<CatchUpOutcome> outcomes = runner.Outcomes();
    bool unreadable = false;
    for (const CatchUpOutcome& outcome : outcomes) {
        unreadable = unreadable || outcome.unreadable;
    }

    if (dryRun) {
        printer.Stop();
        for (const std::string& line : listing.Take()) {
            std::cout << "Would upload: " << ShownName(line) << "\n";
        }
        for (const std::string& line : listing.changes_) {
            std::cout << ForTerminal(line) << "\n";
        }
        for (const HeldDeletions& batch : held) {
            for (const UploadJob& job : batch.jobs) {
                std::cout << "Would delete (held): " << ShownName(job.remotePath) << "\n";
            }
        }
        PrintFirstRuns(outcomes, true);
        return unreadable ? kExitFailed : kExitOk;
    }

    // The same judgement as `upload`: a failure that may pass is not waited out here.
    UploadQueueStatus status = queue.Status();
    for (;;) {
        status = queue.WaitForChange(status, 1s);
        // Files waiting for an account that is not stored are not waited for either: the pass
        // has said so.
        if (!status.inPass && status.pending <= status.noAccount) {
            break;
        }
        if (status.kept > 0) {
            std::cerr << "harrowdale-cli: stopped: a failure that may pass; `run` would keep the files "
                         "and try again\n";
            break;
        }
    }
    queue.StopWorker();
    const bool written = ledger.Flush();
    printer.Stop();
    PrintFirstRuns(outcomes, false);
    for (const HeldDeletions& batch : held) {
        std::cerr << "harrowdale-cli: " << batch.jobs.size() << " deletions held for "
                  << ShownName(batch.task.name.empty() ? batch.task.source.path : batch.task.name)
                  << "; `sync --deletes` lists them, `sync --deletes --apply` carries them out\n";
    }
    if (!written) {
        std::cerr << "harrowdale-cli: the record of what was sent could not be written\n";
    }
    const bool failed = status.givenUp > 0 || status.kept > 0 || status.pending > 0 || status.noAccount > 0;
    if (failed) {
        std::cerr << "harrowdale-cli: not every file was uploaded; the next sync tries them again\n";
    }
    return failed || unreadable || !written ? kExitFailed : kExitOk;
}

const CliCommand kSyncCommand("sync", kUsage, RunSync);

}  // namespace
}  // namespace harrowdale::cli
