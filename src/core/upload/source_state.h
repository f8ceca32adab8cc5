#pragma once

// What a local file looked like when its upload started, to tell afterwards whether it changed
// while it was being read: a save in the middle of a transfer leaves a mix of old and new bytes
// on the server (or the old length's worth of a file that shrank), and only a new upload mends it.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace harrowdale {

struct SourceState {
    dev_t device = 0;
    ino_t inode = 0;  // a save that renames a new file over the old one gives another inode
    off_t size = 0;
    timespec modified{};
    timespec changed{};  // ctime: also moves when a writer sets mtime back

    bool operator==(const SourceState& other) const;
};

// nullopt when the file cannot be looked at (it is gone).
std::optional<SourceState> ReadSourceState(const std::string& path);
// The same of an open file.
std::optional<SourceState> ReadSourceState(int fd);

}  // namespace harrowdale
