#pragma once

// Deciding, for one task, what to send from what its folder holds now and what its record says
// was sent. Pure: the scan and the record come in, the files to send and the record to keep go out.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catchup/catchup_record.h"
#include "catchup/catchup_scan.h"

namespace harrowdale {

enum class CatchUpMode {
    kChanged,  // what is new or differs from the record; a task without a record sends nothing
    kAll,      // every accepted file, whatever the record says
};

struct TaskPlan {
    std::vector<std::string> toSend;  // names relative to the task's folder, in name order
    // The task had no record: the files were taken as they are (kChanged) or a record was begun
    // for the uploads to fill (kAll).
    bool firstRun = false;
    // What the record should hold now: files that are gone are dropped (a file deleted while we
    // were stopped is nothing to send, and a new file of that name later is new). A file to send
    // keeps its old entry until its upload succeeds.
    CatchUpRecord record;
    // Recorded files that are gone, found again under another name with the same size and
    // modification time (to the nanosecond, each match the only one): old name, new name. Only with
    // followRenames; the record keeps the old name until the server has the new one.
    std::vector<std::pair<std::string, std::string>> renamed;
    // Recorded files that are gone (and were not renamed), in name order. With keepGone the record
    // keeps them until they are deleted on the server.
    std::vector<std::string> gone;
};

// scanned: the task's accepted files as ScanTaskFolder found them, in any order.
TaskPlan PlanTask(const std::optional<CatchUpRecord>& record, std::vector<ScannedFile> scanned,
                  CatchUpMode mode, bool followRenames = false, bool keepGone = false);

}  // namespace harrowdale
