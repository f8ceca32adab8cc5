/*
 * Decides whether deletions seen in a task's folder may go on to the server. The folder's state is
 * read from disk, gone names are matched to recorded files, and the verdict works from that state
 * and plain counts. It tests the folder's state first, then whether the folder was emptied, then
 * the size of the batch; the first test that objects decides.
 */
#include "mirror/deletion_guard.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "platform/shown_name.h"

namespace harrowdale {

// The allowance can only raise the limit: 150 recorded files give max(20, 15, 0) = 20, and 450
// give 45.
std::size_t DeletionLimit(std::size_t recordedFiles, std::size_t allowance) {
    return std::max({kDeletionsAtOnce, recordedFiles / 10, allowance});
}

FolderState CheckTaskFolder(const std::string& path, std::optional<dev_t> expectedDevice) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return FolderState::kMissing;
    }
    // An unmounted drive leaves its mount point behind as an ordinary folder, which the device
    // number tells apart.
    if (expectedDevice && st.st_dev != *expectedDevice) {
        return FolderState::kOtherFileSystem;
    }
    // stat needs no read permission on the folder itself, so opening it is what shows whether it
    // can be listed.
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return FolderState::kUnreadable;
    }
    ::closedir(dir);
    return FolderState::kPresent;
}

std::vector<std::string> RecordedFilesUnder(const CatchUpRecord& record,
                                            const std::vector<std::string>& names) {
    std::set<std::string> found;
    for (const std::string& name : names) {
        if (record.Find(name)) {
            found.insert(name);
        }
        // The slash keeps "img" from matching "img2/a.bmp". Names with the same prefix stand
        // together in the sorted record, so the walk ends at the first that differs.
        const std::string prefix = name + "/";
        for (auto it = record.files().lower_bound(prefix);
             it != record.files().end() && it->first.starts_with(prefix); ++it) {
            found.insert(it->first);
        }
    }
    return {found.begin(), found.end()};
}

DeletionDecision JudgeDeletions(const std::string& taskTitle, const std::string& taskFolder,
                                FolderState state, std::size_t candidates, std::size_t recordedFiles,
                                bool filesLeft, std::size_t allowance) {
    const std::string title = ShownName(taskTitle);
    const std::string folder = ShownName(taskFolder);
    switch (state) {
        case FolderState::kMissing:
            return {DeletionVerdict::kRefuse, "Not deleting on the server: " + folder + " is missing"};
        case FolderState::kUnreadable:
            return {DeletionVerdict::kRefuse, "Not deleting on the server: " + folder + " cannot be read"};
        case FolderState::kOtherFileSystem:
            return {DeletionVerdict::kRefuse,
                    "Not deleting on the server: " + folder + " is not on its file system (unmounted?)"};
        case FolderState::kPresent:
            break;
    }
    const std::string count = std::to_string(candidates) + (candidates == 1 ? " deletion" : " deletions");
    // A folder emptied in one go looks the same as one whose drive went away: asked, not done.
    if (candidates > 1 && candidates >= recordedFiles && !filesLeft) {
        return {DeletionVerdict::kHold,
                "Holding " + count + " for " + title + ": " + folder + " was emptied at once"};
    }
    // Exactly the limit still passes: with 300 recorded files, 30 deletions go through and 31 are
    // held. The emptied check above takes no account of the allowance.
    const std::size_t limit = DeletionLimit(recordedFiles, allowance);
    if (candidates > limit) {
        return {DeletionVerdict::kHold,
                "Holding " + count + " for " + title + ": more than " + std::to_string(limit) + " at once"};
    }
    return {DeletionVerdict::kDelete, {}};
}

}  // namespace harrowdale
