#pragma once

// Reading a directory the way the watcher remembers it, and comparing what it holds now with what it
// held when last seen. The watcher does this after the kernel dropped events, and when a watched
// folder that went away is back.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "watch/change.h"
#include "watch/dir_snapshot.h"

namespace harrowdale {

// The entries of the directory at path (without "." and ".."), each with its DirSnapshot stamp.
// lookAtFiles false: files get the unseen stamp instead of a stat each, which is most of the cost
// of setting up a large tree. False when the directory cannot be read.
bool ListDirectory(const std::string& path, bool lookAtFiles, ListedEntries& out);

// The time to record as a snapshot's listing time for a listing made now: a second early, so that
// a file written in the same instant as the listing (file times come from a coarse clock) counts
// as changed rather than missed.
int64_t ListingTime();

// How to judge a file the snapshot holds without a stamp of its own (it was listed unseen).
enum class UnseenRule {
    kWrittenSince,  // changed when written since the listing
    // changed when written, or put there in any other way, since the listing: a folder that was
    // replaced may hold an older version of a file under an old modification time
    kTouchedSince,
};

struct EntryChange {
    std::string name;
    ChangeAction action = ChangeAction::Added;  // Added, Removed or Modified
    bool isDir = false;
};

// What differs between old (the snapshot of folder) and fresh (a listing of it, sorted by name), in
// name order.
std::vector<EntryChange> CompareListing(const DirSnapshot& old, const std::string& folder,
                                        const ListedEntries& fresh, UnseenRule rule);

}  // namespace harrowdale
