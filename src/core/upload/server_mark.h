#pragma once

// What the server showed of a file we had just sent, in its folder's listing: what the next upload
// of that file compares the server's copy with, to see whether anyone changed it there since.

#include <cstdint>
#include <string>
#include <vector>

#include "connection/remote_entry.h"

namespace harrowdale {

struct ServerMark {
    int64_t size = -1;  // -1: nothing known
    int64_t time = -1;  // as the listing gave it; -1: it gave none
    ListedTime kind = ListedTime::kNone;

    bool Known() const { return size >= 0; }
    bool operator==(const ServerMark&) const = default;
};

ServerMark MarkOf(const RemoteEntry& entry);

// Whether the server's copy `now` is not what we left (`left`). Only like is compared with like:
// a time from a kind of listing other than the one recorded says nothing, and neither does a
// missing one, so only the size counts then. A LIST time is the server's clock, whose zone may
// have moved by a summer hour since, and is shown to the day only once the file is half a year
// old: within those bounds it is the same time.
bool ChangedSince(const ServerMark& left, const RemoteEntry& now);

// "index.server-20270102-101500.html" for index.html changed at that time: the stamp goes before
// the extension so the copy still opens as what it is. `when` is the server copy's own time (its
// kind saying whether it is UTC, shown here in local time, or already the server's clock); none:
// the moment given as `fallback`. A name among `taken` gets "-2", "-3", ... after the stamp.
std::string KeptName(const std::string& name, const ServerMark& when, int64_t fallback,
                     const std::vector<RemoteEntry>& taken);

}  // namespace harrowdale
