#pragma once

// The upload queue's notifier when catch-up keeps records: every upload that succeeds is noted in
// the ledger, and the end of a run of uploads goes on to the front's own notifier, if any.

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

private:
    CatchUpLedger& ledger_;
    std::shared_ptr<UploadNotifier> front_;
};

}  // namespace harrowdale
