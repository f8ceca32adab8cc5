/*
 * Counts what a folder scan finds for a task and words the result; an empty source path or a
 * failed scan gives no count, which stays distinct from a count of zero.
 */
#include "catchup/existing_files.h"

#include <vector>

#include "catchup/catchup_scan.h"
#include "platform/shown_name.h"

namespace harrowdale {

std::optional<std::size_t> FilesAlreadyThere(const Task& task) {
    if (task.source.path.empty()) {
        return std::nullopt;
    }
    std::vector<ScannedFile> files;
    if (!ScanTaskFolder(task, files)) {
        return std::nullopt;
    }
    return files.size();
}

std::string AlreadyThereText(const Task& task, std::size_t files) {
    return ShownName(task.source.path) + " already holds " +
           (files == 1 ? std::string("1 file") : std::to_string(files) + " files") + ".";
}

}  // namespace harrowdale
