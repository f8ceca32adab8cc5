#include <unistd.h>

#include "platform/app_settings.h"
#include "platform/settings_store.h"
#include "servers/account_login.h"
#include "servers/account_store.h"
#include "image/reduce_image.h"
#include "upload/remote_path.h"
#include "upload/upload_queue.h"
#include "upload/upload_worker_state.h"

namespace harrowdale {
bool ProcessJob(UploadQueue& queue, UploadJob job, std::size_t position) {
    UploadWorkerState& state = *queue.worker_;
    StringLog& log = queue.log_;

    // The user may have changed or removed the account since the last job; a store that cannot be
    // opened leaves the accounts as they were.
    if (auto key = OpenServersKey(*queue.store_, queue.serversKeyPath_, /*create=*/false)) {
        LoadAccounts(&*key, state.accounts);
    }

    auto cached = state.connections.find(job.account);
    if (cached == state.connections.end()) {
        auto account = state.accounts.find(job.account);
        if (account == state.accounts.end()) {
            queue.FinishJob(position, UploadQueue::Outcome::GivenUp);
            return false;
        }
        FtpTimeouts timeouts;
        {
            std::lock_guard guard(queue.lock_);
            timeouts = queue.timeouts_;
        }
        auto opened = OpenAccount(account->second, timeouts);
        if (!opened) {
            log.AddLine(WinInetErrorText(opened.error().code));
            queue.FinishJob(position, UploadQueue::Outcome::GivenUp);
            return false;
        }
        CachedConnection entry;
        entry.connection = std::move(opened).value();
        if (auto directory = entry.connection->CurrentDirectory()) {
            entry.loginDirectory = *directory;
        }
        cached = state.connections.emplace(job.account, std::move(entry)).first;
    }
    FtpConnection& connection = *cached->second.connection;
    const std::string& loginDirectory = cached->second.loginDirectory;

    log.AddLine("Uploading: " + job.localPath + " to " + job.remotePath);

    if (!EnsureParentDirectory(loginDirectory, connection, job.remotePath)) {
        log.AddLine("Unable to create directory for: " + job.remotePath);
        queue.FinishJob(position, UploadQueue::Outcome::GivenUp);
        return false;
    }

    const std::string target = RemotePutTarget(loginDirectory, job.remotePath);
    std::string source = job.localPath;
    if (job.flags & kReduceBeforeUpload) {
        std::string reduced;
        if (ReduceImage(source, std::string(), reduced, job.maxWidth, job.maxHeight)) {
            source = reduced;
            job.flags |= kTemporaryCopy;
        }
    }
    auto put = connection.PutFile(source, target);
    if (job.flags & kTemporaryCopy) {
        ::unlink(source.c_str());
    }

    if (put) {
        queue.FinishJob(position, UploadQueue::Outcome::Uploaded);
        // Judged under the queue's lock, so a push racing with the last upload is seen: the sound
        // means the queue really is empty.
        std::lock_guard guard(queue.lock_);
        if (queue.jobs_.empty() && queue.notifier_ && AppSettings(*queue.store_).PlayUploadSound()) {
            queue.notifier_->UploadsFinished();
        }
        return false;
    }

    log.AddLine("Failed upload: " + job.localPath + " to " + job.remotePath);
    const InternetError& error = put.error();
    if (error.code == kErrorFileNotFound) {
        queue.FinishJob(position, UploadQueue::Outcome::GivenUp);
        return false;
    }
    if (error.code == kErrorInternetExtendedError) {
        // A refusal is the server's final word (no space, no permission): trying again only
        // repeats it.
        const std::string& response = connection.LastResponse();
        if (!response.empty()) {
            log.AddLine(response);
        }
        queue.FinishJob(position, UploadQueue::Outcome::GivenUp);
        return false;
    }
    queue.FinishJob(position, UploadQueue::Outcome::Kept);
    return true;
}

}  // namespace harrowdale
