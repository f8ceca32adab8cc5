#include "watch/dir_snapshot.h"

#include <algorithm>

namespace harrowdale {

uint64_t DirSnapshot::FileStamp(int64_t size, int64_t mtimeSeconds, int64_t mtimeNanoseconds) {
    // A mix, not a sum: a file that grows by one byte in the same nanosecond must still differ.
    uint64_t h = static_cast<uint64_t>(size) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(mtimeSeconds) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(mtimeNanoseconds) + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
    // Even stamps are files, so no file ever looks like the directory stamp, nor like an unseen one.
    h &= ~uint64_t{1};
    return h == kUnseenFileStamp ? h + 2 : h;
}

std::size_t DirSnapshot::LowerBound(std::string_view name) const {
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), name,
                         [this](const Entry& entry, std::string_view key) { return NameOf(entry) < key; });
    return static_cast<std::size_t>(it - entries_.begin());
}

bool DirSnapshot::Find(std::string_view name, uint64_t* stamp) const {
    const std::size_t index = LowerBound(name);
    if (index == entries_.size() || NameOf(entries_[index]) != name) {
        return false;
    }
    if (stamp) {
        *stamp = entries_[index].stamp;
    }
    return true;
}

void DirSnapshot::Set(std::string_view name, uint64_t stamp) {
    const std::size_t index = LowerBound(name);
    if (index < entries_.size() && NameOf(entries_[index]) == name) {
        entries_[index].stamp = stamp;
        return;
    }
    const Entry entry{static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), stamp};
    names_.append(name);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), entry);
}

void DirSnapshot::Erase(std::string_view name) {
    const std::size_t index = LowerBound(name);
    if (index == entries_.size() || NameOf(entries_[index]) != name) {
        return;
    }
    wasted_ += entries_[index].length;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    if (wasted_ > 4096 && wasted_ * 2 > names_.size()) {
        Compact();
    }
}

void DirSnapshot::Compact() {
    std::string packed;
    packed.reserve(names_.size() - wasted_);
    for (auto& entry : entries_) {
        const uint32_t offset = static_cast<uint32_t>(packed.size());
        packed.append(NameOf(entry));
        entry.offset = offset;
    }
    names_ = std::move(packed);
    wasted_ = 0;
}

void DirSnapshot::Assign(std::vector<std::pair<std::string, uint64_t>> entries) {
    std::sort(entries.begin(), entries.end());
    names_.clear();
    entries_.clear();
    wasted_ = 0;
    std::size_t total = 0;
    for (const auto& [name, stamp] : entries) {
        total += name.size();
    }
    names_.reserve(total);
    entries_.reserve(entries.size());
    for (const auto& [name, stamp] : entries) {
        entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), stamp});
        names_.append(name);
    }
    names_.shrink_to_fit();
}

std::vector<std::pair<std::string, uint64_t>> DirSnapshot::Entries() const {
    std::vector<std::pair<std::string, uint64_t>> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) {
        result.emplace_back(std::string(NameOf(entry)), entry.stamp);
    }
    return result;
}

}  // namespace harrowdale
