#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harrowdale {

// What one directory held when we last looked: each name with a stamp of its size and
// modification time. Kept compact (names packed in one string) because a large tree has one of
// these per directory for as long as it is watched; it is what a rescan compares against after the
// kernel dropped events.
class DirSnapshot {
public:
    static constexpr uint64_t kDirectoryStamp = 1;
    // A file listed without looking at it (a first listing stays cheap this way): it counts as
    // changed later only if its modification time is past the listing's time.
    static constexpr uint64_t kUnseenFileStamp = 2;
    static uint64_t FileStamp(int64_t size, int64_t mtimeSeconds, int64_t mtimeNanoseconds);

    // When the directory was listed, for judging unseen files.
    void SetListedAt(int64_t seconds) { listedAt_ = seconds; }
    int64_t ListedAt() const { return listedAt_; }

    // nullptr-free lookup: false when the name is not in the snapshot.
    bool Find(std::string_view name, uint64_t* stamp = nullptr) const;
    void Set(std::string_view name, uint64_t stamp);
    void Erase(std::string_view name);
    // Replaces everything with the given entries (any order, names unique).
    void Assign(std::vector<std::pair<std::string, uint64_t>> entries);
    std::size_t Size() const { return entries_.size(); }
    // Every name with its stamp, in name order.
    std::vector<std::pair<std::string, uint64_t>> Entries() const;

private:
    struct Entry {
        uint32_t offset;
        uint32_t length;
        uint64_t stamp;
    };
    std::string_view NameOf(const Entry& entry) const { return {names_.data() + entry.offset, entry.length}; }
    std::size_t LowerBound(std::string_view name) const;
    void Compact();

    std::string names_;
    std::vector<Entry> entries_;  // sorted by name
    std::size_t wasted_ = 0;      // bytes of names_ no entry refers to any more
    int64_t listedAt_ = 0;
};

}  // namespace harrowdale
