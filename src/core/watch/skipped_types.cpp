/*
 * Works out whether a file was left alone because of its type, and keeps the tally of such files
 * per task and pattern. SkippedTypePattern touches no shared state and gives the pattern in the
 * form Add takes. The rows live in entries_ under lock_, and version_ rises with each change to
 * them, so a reader can compare Version before copying the rows with List.
 */
#include "watch/skipped_types.h"

#include <algorithm>
#include <cctype>

#include "platform/shown_name.h"
#include "watch/file_filter.h"

namespace harrowdale {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A row is known by task name, source and pattern together. Add finds rows and Take removes them
// by this same test, so both must keep using it.
bool SameRow(const SkippedType& type, const std::string& taskName, const WatchTarget& source,
             const std::string& pattern) {
    return type.taskName == taskName && type.source == source && type.pattern == pattern;
}

}  // namespace

// "img/Logo.SVG" is cut to "Logo.SVG" and gives "*.svg"; "a.tar.gz" gives "*.gz", as only the last
// dot counts. "README" and "notes." give nothing.
std::optional<std::string> SkippedTypePattern(const Task& task, std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // The empty test, met when the name ends in a slash, must come first: front() and back() are
    // undefined on an empty view.
    if (file.empty() || file.front() == '.' || file.back() == '~' || EndsWith(file, ".swp") ||
        EndsWith(file, ".tmp")) {
        return std::nullopt;
    }
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == file.size()) {
        return std::nullopt;
    }
    // Uploaded, or left out by the user's own exclude list: nothing to tell.
    if (AcceptsFile(task, name) || MatchPatternList(name, task.excludePatterns)) {
        return std::nullopt;
    }
    std::string pattern = "*.";
    for (const char c : file.substr(dot + 1)) {
        // The cast is needed because tolower is undefined for negative char values, which bytes
        // outside ASCII can be.
        pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return pattern;
}

void SkippedTypes::Add(const Task& task, const std::string& pattern, const std::string& name) {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return SameRow(entry.type, task.name, task.source, pattern);
        });
        if (found == entries_.end()) {
            entries_.push_back({{task.name, task.source, pattern, 0}, {}});
            // Taken anew after push_back, which may have moved the entries and made the old
            // iterator invalid.
            found = entries_.end() - 1;
            first = true;
        }
        // A name already in the set, or a new one once the row holds kNamesKept, changes neither
        // the count nor version_.
        if (found->names.size() < kNamesKept && found->names.insert(name).second) {
            found->type.files = found->names.size();
            ++version_;
        }
    }
    // Once per task and extension: a folder full of them would otherwise fill the log.
    if (first && log_ != nullptr) {
        log_->AddLine("Skipped: " + ShownName(pattern) + " is not a selected file type of the task " +
                      ShownName(task.name.empty() ? task.source.path : task.name));
    }
}

std::vector<SkippedType> SkippedTypes::List() const {
    std::lock_guard guard(lock_);
    std::vector<SkippedType> list;
    list.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        list.push_back(entry.type);
    }
    return list;
}

void SkippedTypes::Forget(const std::string& taskName, const WatchTarget& source,
                          const std::string& pattern) {
    Take(taskName, source, pattern);
}

// Returns an empty vector when no row matches. Once a row is taken, the next file of that type
// starts a new one and is announced in the log again.
std::vector<std::string> SkippedTypes::Take(const std::string& taskName, const WatchTarget& source,
                                            const std::string& pattern) {
    std::lock_guard guard(lock_);
    std::vector<std::string> names;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (SameRow(it->type, taskName, source, pattern)) {
            names.insert(names.end(), it->names.begin(), it->names.end());
            // erase returns the entry after the removed one, so this branch must not advance the
            // iterator itself.
            it = entries_.erase(it);
            ++version_;
        } else {
            ++it;
        }
    }
    return names;
}

void SkippedTypes::Clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
    ++version_;
}

uint64_t SkippedTypes::Version() const {
    std::lock_guard guard(lock_);
    return version_;
}

}  // namespace harrowdale
