#pragma once

// The upload queue's notifier when catch-up keeps records: every upload that succeeds is noted in
// the ledger; the end of a run of uploads and every alert go on to the front's own notifier, if any.

#include <memory>

#include "catchup/catchup_ledger.h"
#include "upload/upload_notifier.h"

namespace harrowdale {

class CatchUpNotifier : public UploadNotifier {
public:
    // ledger must outlive the notifier; front may be null.
    CatchUpNotifier(CatchUpLedger& ledger, std::shared_ptr<UploadNotifier> front);

    void UploadsFinished() override;
    void FileUploaded(const UploadJob& job, const SourceState& sent) override;
    void RemoteRenamed(const UploadJob& job) override;
    void RemoteForgotten(const UploadJob& job) override;
    std::optional<ServerMark> LeftOnServer(const UploadJob& job) override;
    void ServerCopyReplacing(const UploadJob& job) override;
    void SeenOnServer(const UploadJob& job, const SourceState& sent, const ServerMark& server) override;
    void Alert(const UploadAlert& alert) override;

private:
    CatchUpLedger& ledger_;
    std::shared_ptr<UploadNotifier> front_;
};

}  // namespace harrowdale
