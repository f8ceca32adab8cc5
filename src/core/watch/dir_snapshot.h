#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harrowdale {

// Names with their DirSnapshot stamps, as a directory listing yields them.
using ListedEntries = std::vector<std::pair<std::string, uint64_t>>;

// What one directory held when we last looked: each name with a stamp of its size and
// modification time. A large tree has one of these per directory for as long as it is watched, and
// it is what a rescan compares against after the kernel dropped events, so it is kept in one block
// of bytes: names in order, each written as what it shares with the name before it (the start and
// the end: "IMG_0001.jpg" after "IMG_0000.jpg" costs four bytes), in groups whose first name is
// written whole so that a lookup needs to read one group only. Files listed without a look of
// their own carry no stamp at all.
class DirSnapshot {
public:
    static constexpr uint64_t kDirectoryStamp = 1;
    // A file listed without looking at it (a first listing stays cheap this way): it counts as
    // changed later only if its modification time is past the listing's time.
    static constexpr uint64_t kUnseenFileStamp = 2;
    static uint64_t FileStamp(int64_t size, int64_t mtimeSeconds, int64_t mtimeNanoseconds);

    DirSnapshot() = default;
    DirSnapshot(const DirSnapshot& other);
    DirSnapshot& operator=(const DirSnapshot& other);
    DirSnapshot(DirSnapshot&&) noexcept = default;
    DirSnapshot& operator=(DirSnapshot&&) noexcept = default;

    // When the directory was listed, for judging unseen files: kept with the entries (an empty
    // snapshot has none to judge, and forgets it), in whole seconds from 1970 to 2106. A new
    // listing assigned keeps the time until it is set again.
    void SetListedAt(int64_t seconds);
    int64_t ListedAt() const;

    // False when the name is not in the snapshot; stamp may be null.
    bool Find(std::string_view name, uint64_t* stamp = nullptr) const;
    void Set(std::string_view name, uint64_t stamp);
    void Erase(std::string_view name);
    // Replaces everything with the given entries (names unique), which are sorted by name here.
    void Assign(ListedEntries& entries);
    std::size_t Size() const;
    // Every name with its stamp, in name order.
    ListedEntries Entries() const;
    // Bytes held on the heap, for a look at what a large tree costs.
    std::size_t HeapBytes() const { return BlockBytes(); }

    // Reads the entries in name order without copying them out. The snapshot must not change
    // while a cursor reads it.
    class Cursor {
    public:
        explicit Cursor(const DirSnapshot& snapshot);
        // Moves to the next entry; false past the last one.
        bool Next();
        std::string_view Name() const { return name_; }
        uint64_t Stamp() const { return stamp_; }

    private:
        friend class DirSnapshot;
        Cursor(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}
        // Moves to name's entry; false once past where it would be.
        bool SeekTo(std::string_view name);

        const uint8_t* at_ = nullptr;
        const uint8_t* end_ = nullptr;
        std::string name_;
        uint64_t stamp_ = 0;
    };

private:
    struct Layout {
        std::size_t entries = 0;
        std::size_t groups = 0;
        std::size_t dataBytes = 0;
        uint32_t listedAt = 0;
        const uint8_t* offsets = nullptr;  // of the groups after the first
        const uint8_t* data = nullptr;
    };
    Layout Read() const;
    // A block for entries in groups starting at starts (in the data), with dataBytes of data left
    // for the caller to write at data.
    static std::unique_ptr<uint8_t[]> NewBlock(std::size_t entries, const std::vector<std::size_t>& starts,
                                               std::size_t dataBytes, uint32_t listedAt, uint8_t*& data);
    std::size_t GroupCount() const;
    std::size_t DataBytes() const;
    std::size_t BlockBytes() const;
    std::size_t GroupOffset(std::size_t group) const;
    std::size_t GroupEnd(std::size_t group) const;
    // Reads one group only.
    Cursor GroupCursor(std::size_t group) const;
    ListedEntries ReadGroup(std::size_t group) const;
    const uint8_t* Data() const;
    // The group a name belongs in: the last whose first name is not after it (0 when none is).
    std::size_t GroupFor(std::string_view name) const;
    // Replaces the oldCount entries of one group with these (sorted), splitting or dropping the group.
    void ReplaceGroup(std::size_t group, std::size_t oldCount, const ListedEntries& entries);

    std::unique_ptr<uint8_t[]> block_;  // null while empty
};

}  // namespace harrowdale
