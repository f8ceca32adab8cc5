// Renames and deletions on the server, following what happened in a task's folder. Both are
// careful in the same way: a refusal never loses a file (a rename that cannot be made becomes the
// uploads it stood for), and nothing is deleted that the server does not still hold as we left it.

#include <ctime>
#include <string>

#include "platform/shown_name.h"
#include "servers/account.h"
#include "upload/remote_path.h"
#include "upload/source_state.h"
#include "upload/upload_failure.h"
#include "upload/upload_queue.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {
namespace {

std::string LastPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/.harrowdale-trash/2027-01-02" for today, local time: the day the user deleted the file.
std::string TrashFolderForToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return std::string("/.harrowdale-trash/") + day;
}

// Without a trailing "/" (the root stays "/"), so two spellings of a folder compare equal.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

bool ProcessRemoteChange(UploadQueue& queue, UploadWorkerState& state, CachedConnection& entry,
                         const UploadJob& job, RetryPause::Clock::time_point began) {
    using Outcome = UploadQueue::Outcome;
    StringLog& log = queue.log_;
    RemoteConnection& connection = *entry.connection;
    std::shared_ptr<UploadNotifier> notifier;
    {
        std::lock_guard guard(queue.lock_);
        notifier = queue.notifier_;
    }
    auto finish = [&](Outcome outcome, const std::string& reason = {}) {
        const bool stays = queue.FinishJob(job, outcome, reason);
        if (!stays) {
            queue.SoundWhenEmptied(outcome);
        }
        return stays;
    };
    // As for uploads: a failure that may pass keeps the job and pauses the account.
    auto retryLater = [&](const UploadFailure& failure) {
        const auto pause = state.pauses.StartAfter(job.account, began, RetryPause::Clock::now());
        const bool stays = finish(Outcome::Kept, failure.reason);
        if (pause) {
            log.AddLine("Will retry uploads to " + ShownName(job.account) + " in " +
                        std::to_string(pause->count()) + " s: " + failure.reason);
        }
        return stays;
    };

    if (job.kind == JobKind::kRename) {
        const std::string from = RemotePutTarget(entry.loginDirectory, job.fromRemotePath);
        const std::string to = RemotePutTarget(entry.loginDirectory, job.remotePath);
        // A file moved into a folder the server does not have yet needs that folder first.
        auto directory = EnsureParentDirectory(entry.loginDirectory, connection, job.remotePath);
        if (job.remotePath.front() == '/') {
            entry.leftLoginDirectory = true;
        }
        std::optional<UploadFailure> refused;
        if (!directory) {
            refused = JudgeFailure(directory.error());
        } else if (auto renamed = connection.Rename(from, to); !renamed) {
            refused = JudgeFailure(renamed.error().error);
        }
        if (refused && refused->transient) {
            return retryLater(*refused);
        }
        if (refused) {
            // Not ours to decide why (renaming not allowed, the old name gone, the new one taken):
            // the new name is uploaded as if no rename had been seen, and the old one goes only
            // where deletions are mirrored.
            log.AddLine("Not renamed on the server, uploading instead: " + ShownName(job.fromRemotePath) +
                        " -> " + ShownName(job.remotePath) + ": " + refused->reason);
            for (const UploadJob& instead : job.ifRefused) {
                queue.AddWhole(instead);
            }
            return finish(Outcome::Mirrored);
        }
        state.pauses.Reset(job.account);
        log.AddLine("Renamed on the server: " + ShownName(job.fromRemotePath) + " -> " +
                    ShownName(job.remotePath));
        if (notifier) {
            notifier->RemoteRenamed(job);
        }
        for (const UploadJob& owed : job.afterRename) {
            queue.AddWhole(owed);
        }
        return finish(Outcome::Mirrored);
    }

    // A deletion. Saved again since (a save that deletes, then writes): the file is wanted, and
    // its own change event uploads it.
    if (ReadSourceState(job.localPath)) {
        return finish(Outcome::Mirrored);
    }
    const std::string target = RemotePutTarget(entry.loginDirectory, job.remotePath);
    const std::string folder = RemoteDirectoryOf(target);
    const std::string name = LastPart(target);
    auto forget = [&] {
        if (notifier) {
            notifier->RemoteForgotten(job);
        }
        return finish(Outcome::Mirrored);
    };
    // One listing of the folder says whether the server still holds the file as we left it.
    if (auto entered = connection.SetCurrentDirectory(folder); !entered) {
        const UploadFailure failure = JudgeFailure(entered.error());
        if (failure.transient) {
            return retryLater(failure);
        }
        return forget();  // the folder is gone: so is the file
    }
    entry.leftLoginDirectory = true;
    auto listed = connection.List();
    if (!listed) {
        const UploadFailure failure = JudgeFailure(listed.error());
        if (failure.transient) {
            return retryLater(failure);
        }
        log.AddLine("Not deleting on the server: " + ShownName(job.remotePath) + ": " + failure.reason);
        return finish(Outcome::GivenUp, failure.reason);
    }
    const RemoteEntry* found = nullptr;
    for (const RemoteEntry& each : *listed) {
        if (each.name == name) {
            found = &each;
        }
    }
    if (found == nullptr) {
        return forget();
    }
    if (found->isDirectory ||
        (job.expectedSize >= 0 && found->size != static_cast<uint64_t>(job.expectedSize)) ||
        ChangedSince(job.expectedServer, *found)) {
        log.AddLine("Not deleting on the server: " + ShownName(job.remotePath) +
                    " was changed there since our upload");
        return forget();
    }
    auto account = state.accounts.find(job.account);
    const bool toTrash = account != state.accounts.end() && account->second.trash_deleted;
    std::optional<UploadFailure> failed;
    std::string trashed;
    if (toTrash) {
        // The whole path below the trash folder, so that what is in it says where it came from.
        const std::string absolute = ResolveRemotePath(entry.loginDirectory, job.remotePath);
        trashed = TrashFolderForToday() + (absolute.empty() ? "/" + job.remotePath : absolute);
        auto made = EnsureRemoteDirectory(connection, NormalizeRemoteDirectory(RemoteDirectoryOf(trashed)));
        if (!made) {
            failed = JudgeFailure(made.error());
        } else if (auto moved = connection.Rename(target, trashed); !moved) {
            failed = JudgeFailure(moved.error().error);
        }
    } else if (auto deleted = connection.DeleteFile(target); !deleted) {
        failed = JudgeFailure(deleted.error());
    }
    if (failed && failed->transient) {
        return retryLater(*failed);
    }
    if (failed) {
        log.AddLine("Not deleted on the server: " + ShownName(job.remotePath) + ": " + failed->reason);
        return finish(Outcome::GivenUp, failed->reason);
    }
    state.pauses.Reset(job.account);
    log.AddLine(toTrash ? "Moved to the trash on the server: " + ShownName(job.remotePath) + " -> " +
                              ShownName(trashed)
                        : "Deleted on the server: " + ShownName(job.remotePath));
    // The folder that held only this file is empty through our deletion, and goes too, up to (not
    // including) the task's own folder. A folder that holds anything else stays.
    const std::string root =
        job.fromRemotePath.empty()
            ? std::string()
            : WithoutTrailingSlash(RemotePutTarget(entry.loginDirectory, job.fromRemotePath));
    std::string emptied = WithoutTrailingSlash(folder);
    // Other connections may be deleting the folder's last files at this moment: whoever finds it
    // empty after its own deletion removes it. Only a folder that held few enough files for that
    // is listed again.
    const std::size_t connections =
        account != state.accounts.end() ? account->second.connections_per_account : 1;
    bool empty = listed->size() == 1;
    if (!empty && listed->size() <= connections && connection.SetCurrentDirectory(folder)) {
        auto again = connection.List();
        empty = again && again->empty();
    }
    while (empty && !root.empty() && emptied.starts_with(root == "/" ? root : root + "/") &&
           emptied.size() > root.size()) {
        const std::string parent = WithoutTrailingSlash(RemoteDirectoryOf(emptied));
        if (!connection.SetCurrentDirectory(parent) || !connection.RemoveDirectory(emptied)) {
            break;
        }
        log.AddLine("Removed the emptied folder on the server: " + ShownName(emptied));
        auto above = connection.List();
        empty = above && above->empty();
        emptied = parent;
    }
    return forget();
}

}  // namespace harrowdale
