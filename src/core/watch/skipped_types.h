#pragma once

// Files a task leaves alone because their type is not one it uploads: counted per task and
// extension, so a user who wonders why an .svg never went up is told, once, and can add the type.
// Hidden files and editors' leftovers (".*", "*~", "*.swp", "*.tmp") are no one's concern and are
// not counted. Shared by the watcher thread, which adds, and the fronts, which read.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "project/task.h"
#include "upload/string_log.h"

namespace harrowdale {

// "*.svg" for a file (a path relative to the task's folder) that the task does not upload because
// of its type; nothing for a file it uploads, one its exclude list leaves out on purpose, a hidden
// file or an editor's leftover, and a name without an extension. The extension is in lower case.
std::optional<std::string> SkippedTypePattern(const Task& task, std::string_view name);

struct SkippedType {
    std::string taskName;
    WatchTarget source;
    std::string pattern;    // "*.svg"
    std::size_t files = 0;  // different files seen
};

class SkippedTypes {
public:
    // `log`: where the first file of each task and extension is announced; may be null.
    explicit SkippedTypes(StringLog* log = nullptr) : log_(log) {}

    // Counts a skipped file of the task.
    void Add(const Task& task, const std::string& pattern, const std::string& name);
    // Every task and extension so far, in the order they were first seen.
    std::vector<SkippedType> List() const;
    // The user added the type to the task (or does not care): its row goes.
    void Forget(const std::string& taskName, const WatchTarget& source, const std::string& pattern);
    // The same, handing back the names of the files counted (relative to the task's folder).
    std::vector<std::string> Take(const std::string& taskName, const WatchTarget& source,
                                  const std::string& pattern);
    void Clear();
    // Grows with every change, so a front can tell when to read the list again.
    uint64_t Version() const;

    static constexpr std::size_t kNamesKept = 10000;  // per row; the count stops growing there

private:
    struct Entry {
        SkippedType type;
        std::set<std::string> names;
    };
    StringLog* log_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    uint64_t version_ = 0;
};

}  // namespace harrowdale
