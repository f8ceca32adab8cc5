#include "watch/dir_table.h"

#include <algorithm>

namespace harrowdale {
namespace {

// The kernel hands out descriptors in rising order, so a tree watched in one go holds a run of
// consecutive ones: the entry is then where the run says, and the search is left for the gaps that
// deleted folders leave. A new descriptor is past the last one, where an insert costs nothing.
auto ByWd(const std::vector<std::pair<int, uint32_t>>& index, int wd) {
    if (index.empty() || wd > index.back().first) {
        return index.end();
    }
    const long guess = static_cast<long>(wd) - index.front().first;
    if (guess >= 0 && guess < static_cast<long>(index.size()) &&
        index[static_cast<std::size_t>(guess)].first == wd) {
        return index.begin() + guess;
    }
    return std::lower_bound(index.begin(), index.end(), wd,
                            [](const std::pair<int, uint32_t>& entry, int key) { return entry.first < key; });
}

}  // namespace

DirTable::Dir* DirTable::Find(int wd) {
    return const_cast<Dir*>(static_cast<const DirTable*>(this)->Find(wd));
}

const DirTable::Dir* DirTable::Find(int wd) const {
    auto it = ByWd(index_, wd);
    return it != index_.end() && it->first == wd ? &slots_[it->second] : nullptr;
}

DirTable::Dir& DirTable::Emplace(int wd, bool* fresh) {
    auto it = ByWd(index_, wd);
    if (it != index_.end() && it->first == wd) {
        if (fresh) {
            *fresh = false;
        }
        return slots_[it->second];
    }
    uint32_t slot = 0;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    // Inserting at the searched position keeps the index sorted: 5 goes between 3 and 7.
    index_.insert(it, {wd, slot});
    if (fresh) {
        *fresh = true;
    }
    return slots_[slot];
}

void DirTable::Erase(int wd) {
    auto it = ByWd(index_, wd);
    if (it == index_.end() || it->first != wd) {
        return;
    }
    // Unlinking comes first, since Detach and Children find wd through the index. The children
    // stay in the table as parentless records.
    Detach(wd);
    for (int child : Children(wd)) {
        Dir& below = *Find(child);
        below.parent = -1;
        below.nextSibling = -1;
    }
    const uint32_t slot = it->second;
    index_.erase(it);
    // The reset matters because Emplace hands out a reused slot as it stands.
    slots_[slot] = Dir{};
    free_.push_back(slot);
    if (index_.empty()) {
        // Nothing watched any more: give the memory back rather than keep a large tree's worth.
        slots_ = {};
        free_ = {};
        index_ = {};
    }
}

std::vector<int> DirTable::Wds() const {
    std::vector<int> wds;
    wds.reserve(index_.size());
    for (const auto& [wd, slot] : index_) {
        wds.push_back(wd);
    }
    return wds;
}

int DirTable::Child(int wd, std::string_view name) const {
    const Dir* dir = Find(wd);
    for (int child = dir ? dir->firstChild : -1; child >= 0;) {
        const Dir& below = *Find(child);
        if (below.name == name) {
            return child;
        }
        child = below.nextSibling;
    }
    return -1;
}

std::vector<int> DirTable::Children(int wd) const {
    std::vector<int> children;
    const Dir* dir = Find(wd);
    for (int child = dir ? dir->firstChild : -1; child >= 0; child = Find(child)->nextSibling) {
        children.push_back(child);
    }
    return children;
}

void DirTable::Attach(int parent, int child, const std::string& name) {
    Dir* above = Find(parent);
    Dir* below = Find(child);
    if (!above || !below || parent == child) {
        return;
    }
    // Leaves the old parent's chain before the sibling link is overwritten. A different child
    // already holding the name loses its parent but keeps its record, so names stay unique under
    // one parent.
    Detach(child);
    if (const int other = Child(parent, name); other >= 0) {
        Detach(other);
    }
    below->parent = parent;
    below->name = name;
    below->nextSibling = above->firstChild;
    above->firstChild = child;
}

void DirTable::Detach(int wd) {
    Dir* dir = Find(wd);
    if (!dir || dir->parent < 0) {
        return;
    }
    if (Dir* above = Find(dir->parent)) {
        // The pointer addresses whichever field names the next child, so the head needs no special
        // case: removing 7 from 9, 7, 5 writes 5 into the sibling link of 9.
        int* link = &above->firstChild;
        while (*link >= 0 && *link != wd) {
            link = &Find(*link)->nextSibling;
        }
        if (*link == wd) {
            *link = dir->nextSibling;
        }
    }
    dir->parent = -1;
    dir->nextSibling = -1;
}

}  // namespace harrowdale
