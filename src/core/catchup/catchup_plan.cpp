/*
 * Compares a sorted scan with the task's record, if any, and builds both the send list and the
 * next record in one pass.
 */
#include "catchup/catchup_plan.h"

#include <algorithm>

namespace harrowdale {

TaskPlan PlanTask(const std::optional<CatchUpRecord>& record, std::vector<ScannedFile> scanned,
                  CatchUpMode mode) {
    std::sort(scanned.begin(), scanned.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.name < b.name; });
    TaskPlan plan;
    plan.firstRun = !record.has_value();
    for (ScannedFile& file : scanned) {
        std::optional<FileMark> sent = record ? record->Find(file.name) : std::nullopt;
        if (sent) {
            plan.record.Set(file.name, *sent);
        } else if (!record && mode == CatchUpMode::kChanged) {
            // The first open: what is there now counts as what the server has.
            plan.record.Set(file.name, file.mark);
            continue;
        }
        // A file recorded with size 10 and now 12 bytes long is sent, while plan.record keeps 10
        // until the upload is noted.
        if (mode == CatchUpMode::kAll || !sent || !(*sent == file.mark)) {
            plan.toSend.push_back(std::move(file.name));
        }
    }
    return plan;
}

}  // namespace harrowdale
