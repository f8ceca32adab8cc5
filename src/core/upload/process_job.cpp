#include <unistd.h>

#include <optional>
#include <string>

#include "connection/open_connection.h"
#include "image/reduce_image.h"
#include "platform/settings_store.h"
#include "platform/shown_name.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"
#include "upload/part_file.h"
#include "upload/remote_mode.h"
#include "upload/remote_path.h"
#include "upload/server_change.h"
#include "upload/source_state.h"
#include "upload/upload_failure.h"
#include "upload/upload_queue.h"
#include "upload/upload_source.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {
namespace {

// The reply that ended a broken transfer. Only while the control connection is in step is the
// last reply the one the server sent about this transfer.
std::string EndingReply(const RemoteConnection& connection) {
    return connection.StillOpen() ? connection.LastResponse() : std::string();
}

bool IsRelative(const std::string& remotePath) {
    return !remotePath.empty() && remotePath.front() != '/';
}

}  // namespace

bool ProcessJob(UploadQueue& queue, UploadWorkerState& state, HandedJob handed) {
    using Outcome = UploadQueue::Outcome;
    UploadJob job = std::move(handed.job);
    // A failure of this job is answered by a pause another connection started since the job was
    // found free to go: two connections handed jobs in the same moment meet one outage, and it
    // must count once, not double the pause.
    const auto began = handed.cleared;
    StringLog& log = queue.log_;

    auto finish = [&](Outcome outcome, const std::string& reason = {}) {
        const bool stays = queue.FinishJob(job, outcome, reason);
        if (!stays) {
            queue.SoundWhenEmptied(outcome);
        }
        return stays;
    };
    // A failure that may pass: the job keeps its place and the account's jobs wait out a pause,
    // announced once for the whole account rather than once for every job.
    // A connection that cannot be opened after the first pause of an outage is an outage the user
    // should hear of: once, not for every pause that follows.
    auto retryLater = [&](const UploadFailure& failure, bool opening = false) {
        const auto pause = state.pauses.StartAfter(job.account, began, RetryPause::Clock::now());
        // The transfer list has the reason by the time the line is read.
        const bool stays = finish(Outcome::Kept, failure.reason);
        if (pause) {
            log.AddLine("Will retry uploads to " + ShownName(job.account) + " in " +
                        std::to_string(pause->count()) + " s: " + failure.reason);
            if (opening && *pause == 2 * RetryPause::kFirst) {
                queue.RaiseAlert({UploadAlertKind::Unreachable, job.account, failure.reason});
            }
        }
        return stays;
    };

    // A server whose host key is not on record is never sent anything: its jobs wait until the user
    // trusts the key, told once (a line and a notification), not at every pause.
    auto waitForTrust = [&](const InternetError& error) {
        const std::string reason = error.text +
                                   ": trust it in the Site Editor or with `harrowdale-cli account trust " +
                                   ShownName(job.account) + "`";
        const bool told = queue.WaitsFor(job.account, reason);
        // The trust is given elsewhere (the Site Editor, `account trust` in another process): the
        // server is asked again at least every half minute, so uploads follow it soon.
        const auto pause =
            state.pauses.StartAfter(job.account, began, RetryPause::Clock::now(), std::chrono::seconds(30));
        const bool stays = finish(Outcome::Kept, reason);
        if (pause && !told) {
            log.AddLine(reason);
            queue.RaiseAlert({UploadAlertKind::HostKeyUnknown, job.account, reason});
        }
        return stays;
    };
    // What the connection found out about its server, said once.
    auto logNotice = [&](RemoteConnection& connection) {
        if (std::string notice = connection.TakeNotice(); !notice.empty()) {
            log.AddLine(notice);
        }
    };
    // A 4xx the server gave about this file, on a connection still in step, is about the file,
    // not the server: while other files of the account still go, it waits behind them.
    auto retryFileLater = [&](const UploadFailure& failure, const RemoteConnection& connection) {
        if (failure.replyCode >= 400 && failure.replyCode < 500 && connection.StillOpen() &&
            queue.OthersStillGo(job)) {
            log.AddLine("Will retry " + ShownName(job.localPath) +
                        " after the other files: " + failure.reason);
            return finish(Outcome::PutBehind, failure.reason);
        }
        return retryLater(failure);
    };
    // A keyring that is locked, silent or without the entry may open later (the user unlocks it):
    // the account's jobs wait on the pause schedule, never logging in without the password. Told
    // once, as for an unknown host key.
    auto waitForSecret = [&](const std::string& reason) {
        const bool told = queue.WaitsFor(job.account, reason);
        const auto pause = state.pauses.StartAfter(job.account, began, RetryPause::Clock::now());
        const bool stays = finish(Outcome::Kept, reason);
        if (pause && !told) {
            log.AddLine(reason);
            queue.RaiseAlert({UploadAlertKind::SecretUnreadable, job.account, reason});
        }
        return stays;
    };

    // Renames and deletions send no local file: only the connection below is theirs too.
    const bool upload = job.kind == JobKind::kUpload;
    // Its bytes would land on the part name of the file beside it, and from there on that file.
    if (upload && IsPartFileName(job.localPath)) {
        const std::string line = "Skipped: " + ShownName(job.localPath) + " is named like a part file";
        log.AddLine(line);
        return finish(Outcome::GivenUp, line);
    }
    // The user may have changed or removed the account since the last job; a store that cannot be
    // opened leaves the accounts as they were.
    if (auto key = OpenServersKey(*queue.store_, queue.serversKeyPath_, /*create=*/false)) {
        LoadAccounts(&*key, state.accounts);
    }

    const bool relative = IsRelative(job.remotePath);
    auto cached = state.connections.find(job.account);
    if (cached != state.connections.end()) {
        // A connection that broke in an earlier job, or that the server has closed since, cannot
        // carry this one: it is replaced, not tried. So is one that has left a login directory
        // it could not name when a relative path is to be stored from there.
        const CachedConnection& entry = cached->second;
        if (!entry.connection->StillOpen() ||
            (relative && entry.loginDirectory.empty() && entry.leftLoginDirectory)) {
            state.connections.erase(cached);
            queue.ConnectionClosed(job.account);
            cached = state.connections.end();
        }
    }
    if (cached == state.connections.end()) {
        auto account = state.accounts.find(job.account);
        if (account == state.accounts.end()) {
            // Perhaps for a moment only (the store being edited): the job waits for the account,
            // and the pass says how many files do.
            queue.NoteNoAccount(job.account);
            return finish(Outcome::Kept);
        }
        ConnectionTimeouts timeouts;
        std::optional<std::string> given;
        {
            std::lock_guard guard(queue.lock_);
            timeouts = queue.timeouts_;
            if (auto it = queue.givenPasswords_.find(job.account); it != queue.givenPasswords_.end()) {
                given = it->second;
            }
        }
        // Read now, for this connection only: it is kept in no file and no cache of ours.
        auto login = ReadLoginSecrets(job.account, account->second, given);
        if (!login) {
            return waitForSecret(login.error().message);
        }
        queue.ConnectionOpening(job.account);
        auto opened = OpenAccount(*login, timeouts);
        queue.ConnectionOpened(job.account, opened.has_value());
        if (!opened) {
            if (opened.error().kind == InternetErrorKind::HostKeyUnknown) {
                return waitForTrust(opened.error());
            }
            const UploadFailure failure = JudgeFailure(opened.error());
            // A server that takes fewer connections than the account asks for turns the further
            // ones away ("421 Too many connections", or a hang-up); the one that works goes on.
            if (failure.transient && queue.ExtraConnectionRefused(job.account)) {
                state.retired = true;
                return finish(Outcome::Deferred);
            }
            if (failure.transient) {
                return retryLater(failure, /*opening=*/true);
            }
            // Which file and which server, or a failure of one account among several is a riddle.
            log.AddLine("Failed upload: " + ShownName(job.localPath) + " to " + ShownName(job.remotePath) +
                        " on " + ShownName(job.account));
            log.AddLine(WinInetErrorText(opened.error().code));
            // Then why: the server's own words ("530 Login incorrect."), or what the check found.
            if (!opened.error().text.empty()) {
                log.AddLine(failure.reason);
            }
            return finish(Outcome::GivenUp, opened.error().text.empty()
                                                ? WinInetErrorText(opened.error().code)
                                                : failure.reason);
        }
        CachedConnection entry;
        entry.connection = std::move(opened).value();
        logNotice(*entry.connection);
        if (auto directory = entry.connection->CurrentDirectory()) {
            entry.loginDirectory = *directory;
        }
        cached = state.connections.emplace(job.account, std::move(entry)).first;
    }
    CachedConnection& entry = cached->second;
    if (!upload) {
        return ProcessRemoteChange(queue, state, entry, job, began);
    }
    RemoteConnection& connection = *entry.connection;

    // Checked and opened once the server is ready for it, and what is sent is what was opened: a
    // name swapped for a link after this is not followed. The name is looked at again when the
    // upload ends (a swap or a new save shows there), and a save reported from BeginTransfer on
    // has the file looked at once more after that.
    auto source = OpenUploadSource(job.localPath, job.watchedFolder);
    // A part an earlier try left on the server goes with a job that will send nothing.
    auto removePart = [&] {
        if ((job.flags & kPartOnServer) == 0) {
            return;
        }
        if (auto directory = EnsureParentDirectory(entry.loginDirectory, connection, job.remotePath)) {
            (void)connection.DeleteFile(PartFilePath(RemotePutTarget(entry.loginDirectory, job.remotePath)));
        }
    };
    if (!source && !source.error().skipped.empty()) {
        log.AddLine(source.error().skipped);
        removePart();
        return finish(Outcome::GivenUp, source.error().skipped);
    }
    // Gone since an earlier try left its part on the server: only that part is left to remove.
    if (!source && (job.flags & kPartOnServer) != 0 && source.error().error.code == kErrorFileNotFound) {
        removePart();
        return finish(Outcome::Vanished);
    }

    log.AddLine("Uploading: " + ShownName(job.localPath) + " to " + ShownName(job.remotePath));

    std::vector<std::string> madeFolders;
    auto directory = EnsureParentDirectory(entry.loginDirectory, connection, job.remotePath, &madeFolders);
    if (!relative) {
        entry.leftLoginDirectory = true;
    }
    if (!directory) {
        const UploadFailure failure = JudgeFailure(directory.error());
        if (failure.transient) {
            return retryFileLater(failure, connection);
        }
        log.AddLine("Unable to create directory for: " + ShownName(job.remotePath));
        log.AddLine(failure.reason);
        return finish(Outcome::GivenUp, "Unable to create directory: " + failure.reason);
    }

    const std::string target = RemotePutTarget(entry.loginDirectory, job.remotePath);
    // Every read goes through the descriptor opened above; the name is looked at again only to
    // see whether the file was saved anew meanwhile.
    const std::string original = source ? source->ReadPath() : std::string();

    // A refusal is heard once per connection; the uploads go on with the server's own modes.
    // A broken connection fails the job instead: it is sent again, and its mode set then.
    auto setMode = [&](const std::string& path, uint32_t mode,
                       ModeMoment moment) -> Expected<void, InternetError> {
        if (entry.modeRefused) {
            return {};
        }
        auto set = connection.SetMode(path, mode, moment);
        if (set || set.error().kind != InternetErrorKind::Refused) {
            return set;
        }
        entry.modeRefused = true;
        log.AddLine("Setting permissions refused by " + ShownName(job.account) +
                    ", files keep the server's own: " + connection.LastResponse());
        return {};
    };
    for (const std::string& folder : madeFolders) {
        const auto mode =
            MadeFolderMode(job.permissions, LocalFolderFor(job.localPath, target, folder, job.watchedFolder));
        if (mode) {
            // The folder is there whatever its mode: a failure here is the next command's to find.
            (void)setMode(folder, *mode, ModeMoment::kFolder);
        }
    }
    const std::optional<uint32_t> fileMode = UploadedFileMode(job.permissions, job.localPath, original);
    auto account = state.accounts.find(job.account);
    std::shared_ptr<UploadNotifier> notifier;
    {
        std::lock_guard guard(queue.lock_);
        notifier = queue.notifier_;
    }
    // Only a file whose folder we can name is compared: its listing must be of that folder.
    const bool checkChanges = source && notifier && !target.empty() && target.front() == '/' &&
                              (account == state.accounts.end() || account->second.conflict_check);
    if (checkChanges) {
        if (const auto left = notifier->LeftOnServer(job); left && left->Known()) {
            const ServerCopyCheck checked =
                CheckServerCopy(connection, queue.listings_, job.account, target, *left);
            using Step = ServerCopyCheck::Step;
            if (checked.step == Step::kWait) {
                return retryFileLater(checked.failure, connection);
            }
            if (!checked.line.empty()) {
                log.AddLine(checked.line);
            }
            if (checked.step == Step::kRefused) {
                queue.RaiseAlert({UploadAlertKind::ServerChangeKept, checked.line, checked.line});
                return finish(Outcome::GivenUp, checked.line);
            }
            if (checked.step == Step::kKept) {
                const std::string line = ShownName(job.remotePath) +
                                         " was changed on the server since our last upload: kept it as " +
                                         ShownName(checked.keptName);
                log.AddLine(line);
                queue.RaiseAlert({UploadAlertKind::ServerChangeKept, line, line});
            }
            // From here the server's copy may be ours in part: until a listing shows what the
            // upload left, nothing is compared with it.
            notifier->ServerCopyReplacing(job);
        }
    }
    const bool safeReplace =
        (account == state.accounts.end() || account->second.safe_replace) && !entry.renameRefused;
    // While this file's rename is on its way, the connection's next file has its part opened,
    // where the protocol can do that without waiting: one round trip less per file. That job is
    // taken from the queue now, as this connection would take it next anyway, and stays its own.
    auto openNextAhead = [&] {
        if (!connection.OpensAhead() || state.ahead) {
            return;
        }
        auto next = queue.NextJobFor(job.account);
        if (!next) {
            return;
        }
        const UploadJob& upcoming = next->job;
        const std::string upcomingTarget = RemotePutTarget(entry.loginDirectory, upcoming.remotePath);
        // A relative target would be resolved from wherever the connection stands by then.
        if (upcoming.kind == JobKind::kUpload && !IsPartFileName(upcoming.localPath) &&
            !upcomingTarget.empty() && upcomingTarget.front() == '/') {
            connection.OpenAhead(PartFilePath(upcomingTarget));
        }
        state.ahead = std::move(next->job);
        state.aheadCleared = next->cleared;
    };
    const std::string part = PartFilePath(target);
    const auto progress = queue.BeginTransfer(job);
    const auto before = source ? ReadSourceState(source->Descriptor()) : std::nullopt;
    std::string sent = original;
    int64_t sentSize = before ? static_cast<int64_t>(before->size) : -1;
    if (source && (job.flags & kReduceBeforeUpload)) {
        std::string reduced;
        if (ReduceImage(original, std::string(), reduced, job.maxWidth, job.maxHeight)) {
            sent = reduced;
            job.flags |= kTemporaryCopy;
        }
    }
    if (job.flags & kTemporaryCopy) {
        if (auto reduced = ReadSourceState(sent)) {
            queue.SetTransferSize(job, static_cast<uint64_t>(reduced->size));
            sentSize = static_cast<int64_t>(reduced->size);
        }
    } else if (before) {
        queue.SetTransferSize(job, static_cast<uint64_t>(before->size));
    }
    Expected<void, InternetError> put =
        source ? connection.PutFile(sent, safeReplace ? part : target, progress.get())
               : Expected<void, InternetError>(MakeUnexpected(source.error().error));
    std::string endingReply = put ? std::string() : EndingReply(connection);
    // Saved again while it was read: the part may hold a mix of old and new bytes, and is not
    // to replace anything. The upload that follows overwrites it.
    const auto afterPart = put && safeReplace ? ReadSourceState(job.localPath) : std::nullopt;
    const bool changedMidway = before && afterPart && !(*before == *afterPart);
    bool partGone = false;
    if (put && safeReplace && !changedMidway && fileMode) {
        put = setMode(part, *fileMode, ModeMoment::kPartFile);
        endingReply.clear();
    }
    if (put && safeReplace && !changedMidway) {
        openNextAhead();
        auto moved = MovePartOntoTarget(connection, part, target);
        if (moved && moved->moved) {
            entry.partGone = false;
        }
        if (!moved) {
            put = MakeUnexpected(moved.error());
            endingReply.clear();
        } else if (moved->partGone && !entry.partGone) {
            entry.partGone = true;
            partGone = true;
        } else if (moved->moved) {
            if (fileMode) {
                put = setMode(target, *fileMode, ModeMoment::kRenamed);
            }
        } else if (!moved->moved) {
            // Asked once per connection: its later files go straight to their final names.
            entry.renameRefused = true;
            log.AddLine("Renaming refused by " + ShownName(job.account) +
                        ", uploading in place: " + moved->refusal);
            put = connection.PutFile(sent, target, progress.get());
            endingReply = put ? std::string() : EndingReply(connection);
            if (put) {
                (void)connection.DeleteFile(part);
            }
            if (put && fileMode) {
                put = setMode(target, *fileMode, ModeMoment::kInPlace);
            }
        }
    } else if (put && !safeReplace && fileMode) {
        put = setMode(target, *fileMode, ModeMoment::kInPlace);
    }
    if (job.flags & kTemporaryCopy) {
        ::unlink(sent.c_str());
    }
    const auto after = ReadSourceState(job.localPath);

    if (put) {
        state.pauses.Reset(job.account);
        // Saved again while it was read: the server may hold a mix of old and new bytes, or the
        // old length's worth of a file that shrank. A file deleted meanwhile was sent whole,
        // since an open file keeps its content.
        if (changedMidway || (before && after && !(*before == *after))) {
            // The part was left for the next try to overwrite; should that try send nothing (the
            // name is now a link, or gone), it takes the part along.
            if (changedMidway) {
                job.flags |= kPartOnServer;
            }
            log.AddLine("Changed during upload, sending again: " + ShownName(job.localPath));
            return finish(Outcome::Changed);
        }
        if (partGone) {
            log.AddLine("The part file of " + ShownName(job.remotePath) +
                        " was gone before its rename, sending again: " + ShownName(job.localPath));
            return finish(Outcome::Changed);
        }
        if (notifier && before) {
            notifier->FileUploaded(job, *before);
            if (checkChanges && sentSize >= 0) {
                entry.toSettle.push_back({job, *before, sentSize, target});
            }
        }
        return finish(Outcome::Uploaded);
    }

    log.AddLine("Failed upload: " + ShownName(job.localPath) + " to " + ShownName(job.remotePath));
    const InternetError& error = put.error();
    const UploadFailure failure = JudgeFailure(error, endingReply);
    if (failure.transient) {
        // A part file left behind is overwritten by the next try, or removed when the job is
        // dropped before one comes.
        if (safeReplace) {
            job.flags |= kPartOnServer;
        }
        return retryFileLater(failure, connection);
    }
    // The server's last word unchanged (it may span lines), else what went wrong here.
    log.AddLine(error.kind == InternetErrorKind::Refused ? connection.LastResponse() : failure.reason);
    // No later try will overwrite what reached the part file.
    if (safeReplace && connection.StillOpen()) {
        (void)connection.DeleteFile(part);
    }
    return finish(Outcome::GivenUp, failure.reason);
}

}  // namespace harrowdale
