#pragma once

// When deletions made here may be carried out on the server. Pure: what the folder looks like and
// what the record holds come in, the decision goes out. Tools that mirrored deletions carelessly are
// remembered for emptying sites (a drive that was not mounted looked like "everything deleted"), so
// every doubt keeps the server's files.

#include <sys/types.h>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catchup/catchup_record.h"

namespace harrowdale {

// More than this many deletions at once, or more than a tenth of the task's recorded files (the
// larger), wait for the user's word.
inline constexpr std::size_t kDeletionsAtOnce = 20;

// The largest batch carried out without asking. allowance: a higher limit for this run (0: none).
std::size_t DeletionLimit(std::size_t recordedFiles, std::size_t allowance = 0);

enum class FolderState {
    kPresent,
    kMissing,          // gone, or not a folder
    kUnreadable,       // there, but cannot be listed
    kOtherFileSystem,  // not on the file system it was on when watching began (unmounted)
};

// expectedDevice: the device the folder was on when the task was taken up; none: not known.
FolderState CheckTaskFolder(const std::string& path, std::optional<dev_t> expectedDevice);

// The recorded files that the gone names stand for: a name that is a recorded file, and every
// recorded file below a name that was a folder. In record order, each once.
std::vector<std::string> RecordedFilesUnder(const CatchUpRecord& record,
                                            const std::vector<std::string>& names);

enum class DeletionVerdict {
    kDelete,  // carry them out
    kHold,    // keep them for the user's word ("Delete on server" / "Keep on server")
    kRefuse,  // delete nothing: the folder itself is not there as it was
};

struct DeletionDecision {
    DeletionVerdict verdict = DeletionVerdict::kDelete;
    std::string line;  // the Activity line for a hold or a refusal
};

// title: the task as the user knows it; candidates: the recorded files to delete; recordedFiles:
// how many files the record holds; filesLeft: whether the folder still holds any file the task
// accepts.
DeletionDecision JudgeDeletions(const std::string& title, const std::string& folder, FolderState state,
                                std::size_t candidates, std::size_t recordedFiles, bool filesLeft,
                                std::size_t allowance = 0);

}  // namespace harrowdale
