#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

// A folder to watch: the path exactly as the user typed it, and whether the subtree counts.
struct WatchTarget {
    std::string path;
    bool includeSubfolders = false;

    bool operator==(const WatchTarget&) const = default;
};

// One upload rule of a project. Field order is the order of the project file.
// Flags are stored as read (any non-zero value means on) so that a file round-trips unchanged.
struct Task {
    std::string name;
    WatchTarget source;
    std::string account;
    std::string remoteFolder;
    std::string includePatterns;
    std::string excludePatterns;
    int32_t reduceImages = 0;
    int32_t maxWidth = 640;
    int32_t maxHeight = 480;
    int32_t webPages = 1;
    int32_t images = 1;
    int32_t scripts = 1;
    int32_t multimedia = 1;
    int32_t documents = 1;

    bool operator==(const Task&) const = default;
};

// True when a and b denote the same watched folder: same subfolder flag, and either the same
// text or the same (device, inode) on disk. A path that cannot be examined never matches by identity.
bool SameFolder(const WatchTarget& a, const WatchTarget& b);

}  // namespace harrowdale
