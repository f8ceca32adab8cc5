#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watch/dir_name.h"
#include "watch/dir_snapshot.h"

namespace harrowdale {

// The directories the watch set holds an inotify watch for, by watch descriptor: where each sits
// (its parent and its name there), its subfolders, and what it held when last looked at. A large
// tree has tens of thousands of these for as long as it is watched, so a record is small: the
// subfolders are a chain through the records themselves, the records sit in chunks that never
// move (a record found stays valid while others are added) and are found through one sorted array
// of descriptors. Touched by the watcher thread only.
class DirTable {
public:
    struct Dir {
        int parent = -1;  // -1: detached (the top of a watched tree, or on its way out)
        int firstChild = -1;
        int nextSibling = -1;
        DirName name;  // within the parent
        DirSnapshot snapshot;
    };

    Dir* Find(int wd);
    const Dir* Find(int wd) const;
    bool Contains(int wd) const { return Find(wd) != nullptr; }
    // The record of wd; a new one is detached and empty. fresh tells which it was.
    Dir& Emplace(int wd, bool* fresh = nullptr);
    // Forgets wd: it leaves its parent's subfolders, and its own subfolders are left detached.
    void Erase(int wd);
    std::size_t Size() const { return index_.size(); }
    // Every descriptor held, in increasing order.
    std::vector<int> Wds() const;

    // The subfolder of wd called name; -1 if there is none.
    int Child(int wd, std::string_view name) const;
    std::vector<int> Children(int wd) const;
    // Makes child the subfolder name of parent, taking it from where it was. A different
    // subfolder of that name is detached first.
    void Attach(int parent, int child, const std::string& name);
    // Takes wd out of its parent's subfolders; it is detached afterwards.
    void Detach(int wd);

private:
    std::deque<Dir> slots_;
    std::vector<uint32_t> free_;                   // slots of erased records, for reuse
    std::vector<std::pair<int, uint32_t>> index_;  // descriptor and slot, sorted by descriptor
};

}  // namespace harrowdale
