#include "catchup/catchup_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "watch/dir_listing.h"
#include "watch/dispatch_change.h"
#include "watch/file_filter.h"
#include "watch/ignore_files.h"

namespace harrowdale {

std::optional<FileMark> MarkOfFile(const std::string& path) {
    struct statx info {};
    // The size and the time are all we need; asking for no more lets network file systems answer
    // from what they have.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME, &info) != 0 ||
        !S_ISREG(info.stx_mode)) {
        return std::nullopt;
    }
    return FileMark{static_cast<int64_t>(info.stx_size), info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec};
}

bool ScanTaskFolder(const Task& task, std::vector<ScannedFile>& out, const std::atomic<bool>* cancel,
                    const std::string& below) {
    // Relative folder names still to list; the root is "".
    std::vector<std::string> pending{below};
    ListedEntries entries;
    bool first = true;
    IgnoreFiles ignores(task.source.path, task.options.honourGitignore);
    while (!pending.empty()) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return false;
        }
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        const std::string folder = relative.empty() ? task.source.path : JoinPath(task.source.path, relative);
        entries.clear();
        // Files are not looked at here: only those the filter accepts are, below.
        if (!ListDirectory(folder, /*lookAtFiles=*/false, entries)) {
            if (first) {
                return false;
            }
            continue;
        }
        first = false;
        for (auto& [entryName, stamp] : entries) {
            std::string name = relative.empty() ? std::move(entryName) : relative + "/" + entryName;
            if (stamp == DirSnapshot::kDirectoryStamp) {
                // A folder the ignore files leave out is not entered: nothing below it is sent.
                if (task.source.includeSubfolders && !ignores.Ignored(name, true)) {
                    pending.push_back(std::move(name));
                }
                continue;
            }
            if (ignores.Ignored(name, false) || !AcceptsFile(task, name)) {
                continue;
            }
            if (auto mark = MarkOfFile(JoinPath(task.source.path, name))) {
                out.push_back({std::move(name), *mark});
            }
        }
    }
    return true;
}

}  // namespace harrowdale
