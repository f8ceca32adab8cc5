/*
 * Passes upload events to the catch-up ledger and to an optional front notifier. Where both are
 * told, the ledger comes first, so the front hears of a change already noted.
 */
#include "catchup/catchup_notifier.h"

namespace harrowdale {

// The ledger is held by reference and must outlive this object; front may be null.
CatchUpNotifier::CatchUpNotifier(CatchUpLedger& ledger, std::shared_ptr<UploadNotifier> front)
    : ledger_(ledger), front_(std::move(front)) {}

void CatchUpNotifier::UploadsFinished() {
    if (front_) {
        front_->UploadsFinished();
    }
}

void CatchUpNotifier::FileUploaded(const UploadJob& job, const SourceState& sent) {
    ledger_.NoteUploaded(
        job, FileMark{static_cast<int64_t>(sent.size), sent.modified.tv_sec, sent.modified.tv_nsec});
    if (front_) {
        front_->FileUploaded(job, sent);
    }
}

void CatchUpNotifier::RemoteRenamed(const UploadJob& job) {
    ledger_.NoteRenamed(job);
    if (front_) {
        front_->RemoteRenamed(job);
    }
}

void CatchUpNotifier::RemoteForgotten(const UploadJob& job) {
    ledger_.NoteForgotten(job);
    if (front_) {
        front_->RemoteForgotten(job);
    }
}

// Can block: a record not in memory is read from disk, after any write under way.
std::optional<ServerMark> CatchUpNotifier::LeftOnServer(const UploadJob& job) {
    return ledger_.LeftOnServer(job);
}

void CatchUpNotifier::ServerCopyReplacing(const UploadJob& job) {
    ledger_.NoteServerUnknown(job);
}

void CatchUpNotifier::SeenOnServer(const UploadJob& job, const SourceState& sent, const ServerMark& server) {
    // Built from the same fields as in FileUploaded, since the server's mark is kept only while
    // the recorded one still matches.
    ledger_.NoteSeenOnServer(
        job, FileMark{static_cast<int64_t>(sent.size), sent.modified.tv_sec, sent.modified.tv_nsec}, server);
}

void CatchUpNotifier::Alert(const UploadAlert& alert) {
    if (front_) {
        front_->Alert(alert);
    }
}

}  // namespace harrowdale
