#include "watch/dir_snapshot.h"

#include <algorithm>
#include <cstring>

namespace harrowdale {
namespace {

// The block: a header of three numbers (entries, groups, bytes of entries), the listing's time in
// four bytes, the offset of each group's first entry but the first (which is 0) in four bytes
// each, then the entries. An entry is: the length of the start it shares with the name before it,
// the length of the end it shares, its own middle's length times four plus its kind, the middle,
// and for a looked-at file its stamp. Numbers and lengths are LEB128, one byte below 128: most
// folders hold a few files, and there a header of fixed words would be a fifth of the block.
// A group is read whole for each lookup and change: small enough for that to stay cheap in a
// folder of a million files, large enough for its whole first name to be rare.
constexpr std::size_t kGroupSize = 16;
constexpr std::size_t kMaxGroupSize = 2 * kGroupSize;

enum Kind : uint8_t { kUnseen = 0, kDirectory = 1, kStamped = 2 };

uint32_t ReadWord(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteWord(uint8_t* at, std::size_t value) {
    const auto word = static_cast<uint32_t>(value);
    std::memcpy(at, &word, sizeof word);
}

void PutVarint(std::string& out, std::size_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

std::size_t VarintBytes(std::size_t value) {
    std::size_t bytes = 1;
    for (; value >= 0x80; value >>= 7) {
        ++bytes;
    }
    return bytes;
}

uint8_t* WriteVarint(uint8_t* at, std::size_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<uint8_t>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<uint8_t>(value);
    return at;
}

std::size_t GetVarint(const uint8_t*& at) {
    std::size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *at++;
        value |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            return value;
        }
    }
}

Kind KindOf(uint64_t stamp) {
    return stamp == DirSnapshot::kUnseenFileStamp  ? kUnseen
           : stamp == DirSnapshot::kDirectoryStamp ? kDirectory
                                                   : kStamped;
}

// Appends name as it follows previous (empty for the first name of a group).
void PutEntry(std::string& out, std::string_view previous, std::string_view name, uint64_t stamp) {
    const std::size_t shortest = std::min(previous.size(), name.size());
    std::size_t prefix = 0;
    while (prefix < shortest && previous[prefix] == name[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < shortest - prefix &&
           previous[previous.size() - 1 - suffix] == name[name.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t middle = name.size() - prefix - suffix;
    const Kind kind = KindOf(stamp);
    PutVarint(out, prefix);
    PutVarint(out, suffix);
    PutVarint(out, middle * 4 + kind);
    out.append(name.substr(prefix, middle));
    if (kind == kStamped) {
        out.append(reinterpret_cast<const char*>(&stamp), sizeof stamp);
    }
}

// Reads the entry at `at` into name (which holds the name before it) and stamp; returns past it.
const uint8_t* GetEntry(const uint8_t* at, std::string& name, uint64_t& stamp) {
    const std::size_t prefix = GetVarint(at);
    const std::size_t suffix = GetVarint(at);
    const std::size_t word = GetVarint(at);
    const std::size_t middle = word / 4;
    const auto kind = static_cast<Kind>(word % 4);
    const std::size_t oldSize = name.size();
    if (suffix == 0) {
        name.resize(prefix);
        name.append(reinterpret_cast<const char*>(at), middle);
    } else {
        // The shared end moves to its new place before the middle is written over it.
        const std::size_t size = prefix + middle + suffix;
        if (size > oldSize) {
            name.resize(size);
        }
        std::memmove(name.data() + prefix + middle, name.data() + oldSize - suffix, suffix);
        std::memcpy(name.data() + prefix, at, middle);
        name.resize(size);
    }
    at += middle;
    stamp = kind == kUnseen ? DirSnapshot::kUnseenFileStamp : DirSnapshot::kDirectoryStamp;
    if (kind == kStamped) {
        std::memcpy(&stamp, at, sizeof stamp);
        at += sizeof stamp;
    }
    return at;
}

// The first name of a group, written whole, read in place.
std::string_view FirstName(const uint8_t* at) {
    GetVarint(at);
    GetVarint(at);
    const std::size_t middle = GetVarint(at) / 4;
    return {reinterpret_cast<const char*>(at), middle};
}

// Encodes entries (sorted) as groups of at most groupSize; offsets gets each group's start in out.
void EncodeGroups(const ListedEntries& entries, std::size_t groupSize, std::string& out,
                  std::vector<std::size_t>& offsets) {
    std::string_view previous;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % groupSize == 0) {
            offsets.push_back(out.size());
            previous = {};
        }
        PutEntry(out, previous, entries[i].first, entries[i].second);
        previous = entries[i].first;
    }
}

}  // namespace

uint64_t DirSnapshot::FileStamp(int64_t size, int64_t mtimeSeconds, int64_t mtimeNanoseconds) {
    // A mix, not a sum: a file that grows by one byte in the same nanosecond must still differ.
    uint64_t h = static_cast<uint64_t>(size) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(mtimeSeconds) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(mtimeNanoseconds) + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
    // Even stamps are files, so no file ever looks like the directory stamp, nor like an unseen one.
    h &= ~uint64_t{1};
    return h == kUnseenFileStamp ? h + 2 : h;
}

DirSnapshot::DirSnapshot(const DirSnapshot& other) {
    if (other.block_) {
        const std::size_t bytes = other.BlockBytes();
        block_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        std::memcpy(block_.get(), other.block_.get(), bytes);
    }
}

DirSnapshot& DirSnapshot::operator=(const DirSnapshot& other) {
    if (this != &other) {
        DirSnapshot copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DirSnapshot::Layout DirSnapshot::Read() const {
    Layout layout;
    if (!block_) {
        return layout;
    }
    const uint8_t* at = block_.get();
    layout.entries = GetVarint(at);
    layout.groups = GetVarint(at);
    layout.dataBytes = GetVarint(at);
    layout.listedAt = ReadWord(at);
    layout.offsets = at + 4;
    layout.data = layout.offsets + 4 * (layout.groups - 1);
    return layout;
}

std::unique_ptr<uint8_t[]> DirSnapshot::NewBlock(std::size_t entries, const std::vector<std::size_t>& starts,
                                                 std::size_t dataBytes, uint32_t listedAt, uint8_t*& data) {
    // starts[0] is always 0 and not written.
    const std::size_t header = VarintBytes(entries) + VarintBytes(starts.size()) + VarintBytes(dataBytes) + 4;
    auto block = std::make_unique_for_overwrite<uint8_t[]>(header + 4 * (starts.size() - 1) + dataBytes);
    uint8_t* at = WriteVarint(block.get(), entries);
    at = WriteVarint(at, starts.size());
    at = WriteVarint(at, dataBytes);
    WriteWord(at, listedAt);
    at += 4;
    for (std::size_t g = 1; g < starts.size(); ++g) {
        WriteWord(at, starts[g]);
        at += 4;
    }
    data = at;
    return block;
}

void DirSnapshot::SetListedAt(int64_t seconds) {
    if (block_) {
        const Layout layout = Read();
        WriteWord(const_cast<uint8_t*>(layout.offsets) - 4,
                  static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, UINT32_MAX)));
    }
}

int64_t DirSnapshot::ListedAt() const {
    return Read().listedAt;
}

std::size_t DirSnapshot::Size() const {
    return Read().entries;
}

std::size_t DirSnapshot::GroupCount() const {
    return Read().groups;
}

std::size_t DirSnapshot::DataBytes() const {
    return Read().dataBytes;
}

std::size_t DirSnapshot::BlockBytes() const {
    if (!block_) {
        return 0;
    }
    const Layout layout = Read();
    return static_cast<std::size_t>(layout.data - block_.get()) + layout.dataBytes;
}

std::size_t DirSnapshot::GroupOffset(std::size_t group) const {
    return group == 0 ? 0 : ReadWord(Read().offsets + 4 * (group - 1));
}

const uint8_t* DirSnapshot::Data() const {
    return Read().data;
}

std::size_t DirSnapshot::GroupFor(std::string_view name) const {
    // The first group whose first name is past name, then one back.
    std::size_t low = 0;
    std::size_t high = GroupCount();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (FirstName(Data() + GroupOffset(middle)) <= name) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low == 0 ? 0 : low - 1;
}

DirSnapshot::Cursor DirSnapshot::GroupCursor(std::size_t group) const {
    return Cursor(Data() + GroupOffset(group), Data() + GroupEnd(group));
}

ListedEntries DirSnapshot::ReadGroup(std::size_t group) const {
    ListedEntries entries;
    for (Cursor entry = GroupCursor(group); entry.Next();) {
        entries.emplace_back(entry.Name(), entry.Stamp());
    }
    return entries;
}

std::size_t DirSnapshot::GroupEnd(std::size_t group) const {
    return group + 1 < GroupCount() ? GroupOffset(group + 1) : DataBytes();
}

bool DirSnapshot::Find(std::string_view name, uint64_t* stamp) const {
    if (!block_) {
        return false;
    }
    Cursor entry = GroupCursor(GroupFor(name));
    if (!entry.SeekTo(name)) {
        return false;
    }
    if (stamp) {
        *stamp = entry.Stamp();
    }
    return true;
}

void DirSnapshot::Set(std::string_view name, uint64_t stamp) {
    if (!block_) {
        ListedEntries one{{std::string(name), stamp}};
        Assign(one);
        return;
    }
    const std::size_t group = GroupFor(name);
    if (KindOf(stamp) == kStamped) {
        // A file written again keeps its entry's length, so its stamp is written over the old one:
        // a new block would copy the whole folder for each event.
        Cursor entry = GroupCursor(group);
        if (entry.SeekTo(name) && KindOf(entry.Stamp()) == kStamped) {
            std::memcpy(block_.get() + (entry.at_ - block_.get()) - sizeof stamp, &stamp, sizeof stamp);
            return;
        }
    }
    ListedEntries entries = ReadGroup(group);
    const std::size_t oldCount = entries.size();
    auto it = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const auto& entry, std::string_view key) { return entry.first < key; });
    if (it != entries.end() && it->first == name) {
        if (it->second == stamp) {
            return;
        }
        it->second = stamp;
    } else {
        entries.emplace(it, std::string(name), stamp);
    }
    ReplaceGroup(group, oldCount, entries);
}

void DirSnapshot::Erase(std::string_view name) {
    if (!block_) {
        return;
    }
    const std::size_t group = GroupFor(name);
    ListedEntries entries = ReadGroup(group);
    const std::size_t oldCount = entries.size();
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first == name; });
    if (it != entries.end()) {
        entries.erase(it);
        ReplaceGroup(group, oldCount, entries);
    }
}

void DirSnapshot::ReplaceGroup(std::size_t group, std::size_t oldCount, const ListedEntries& entries) {
    const Layout layout = Read();
    const std::size_t newCount = layout.entries - oldCount + entries.size();
    if (newCount == 0) {
        block_.reset();
        return;
    }
    const std::size_t oldStart = GroupOffset(group);
    const std::size_t oldEnd = GroupEnd(group);
    // A group that grew too long is cut into groups of the usual size; an emptied one goes.
    std::string encoded;
    std::vector<std::size_t> starts;
    EncodeGroups(entries, entries.size() > kMaxGroupSize ? kGroupSize : kMaxGroupSize, encoded, starts);
    std::vector<std::size_t> offsets;
    offsets.reserve(layout.groups - 1 + starts.size());
    for (std::size_t g = 0; g < group; ++g) {
        offsets.push_back(GroupOffset(g));
    }
    for (std::size_t start : starts) {
        offsets.push_back(oldStart + start);
    }
    for (std::size_t g = group + 1; g < layout.groups; ++g) {
        offsets.push_back(GroupOffset(g) - oldEnd + oldStart + encoded.size());
    }
    const std::size_t newData = layout.dataBytes - (oldEnd - oldStart) + encoded.size();
    uint8_t* data = nullptr;
    auto block = NewBlock(newCount, offsets, newData, layout.listedAt, data);
    std::memcpy(data, layout.data, oldStart);
    std::memcpy(data + oldStart, encoded.data(), encoded.size());
    std::memcpy(data + oldStart + encoded.size(), layout.data + oldEnd, layout.dataBytes - oldEnd);
    block_ = std::move(block);
}

void DirSnapshot::Assign(ListedEntries& entries) {
    std::sort(entries.begin(), entries.end());
    const uint32_t listedAt = Read().listedAt;
    block_.reset();
    if (entries.empty()) {
        return;
    }
    std::string encoded;
    std::vector<std::size_t> starts;
    EncodeGroups(entries, kGroupSize, encoded, starts);
    uint8_t* data = nullptr;
    block_ = NewBlock(entries.size(), starts, encoded.size(), listedAt, data);
    std::memcpy(data, encoded.data(), encoded.size());
}

ListedEntries DirSnapshot::Entries() const {
    ListedEntries result;
    result.reserve(Size());
    for (Cursor cursor(*this); cursor.Next();) {
        result.emplace_back(std::string(cursor.Name()), cursor.Stamp());
    }
    return result;
}

DirSnapshot::Cursor::Cursor(const DirSnapshot& snapshot) {
    if (snapshot.block_) {
        at_ = snapshot.Data();
        end_ = at_ + snapshot.DataBytes();
    }
}

bool DirSnapshot::Cursor::Next() {
    if (at_ == end_) {
        return false;
    }
    at_ = GetEntry(at_, name_, stamp_);
    return true;
}

bool DirSnapshot::Cursor::SeekTo(std::string_view name) {
    while (Next()) {
        if (name_ == name) {
            return true;
        }
        if (name_ > name) {
            return false;
        }
    }
    return false;
}

}  // namespace harrowdale
