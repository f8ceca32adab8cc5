#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harrowdale {

// A folder to watch: the path exactly as the user typed it, and whether the subtree counts.
struct WatchTarget {
    std::string path;
    bool includeSubfolders = false;

    bool operator==(const WatchTarget&) const = default;
};

// What mode uploaded files and the folders made on the way get on the server.
enum class PermissionRule : int32_t {
    kServerDefault = 0,  // whatever the server gives them: no command is sent
    kKeepLocal = 1,      // the local file's (or folder's) permission bits
    kFixed = 2,          // fileMode and folderMode
};

struct ServerPermissions {
    PermissionRule rule = PermissionRule::kServerDefault;
    uint32_t fileMode = 0644;
    uint32_t folderMode = 0755;
    // Scripts (the Scripts group, or a file starting with "#!") get 0755 whatever the rule says.
    bool execScripts = false;

    bool operator==(const ServerPermissions&) const = default;
};

// A task's options that a version-4 project file has no room for. They travel in version 5 only, and
// only when one of them differs from its default, so a project that uses none is written byte for
// byte as before.
struct TaskOptions {
    bool mirrorDeletes = false;
    bool honourGitignore = false;
    ServerPermissions permissions;
    // Entries this program does not know (a newer writer's, or a value it cannot read), kept in their
    // order so that saving the project loses none of them.
    std::vector<std::pair<std::string, std::string>> unknown;

    bool IsDefault() const { return *this == TaskOptions{}; }
    bool operator==(const TaskOptions&) const = default;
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
    TaskOptions options;  // version 5

    bool operator==(const Task&) const = default;
};

// True when a and b denote the same watched folder: same subfolder flag, and either the same
// text or the same (device, inode) on disk. A path that cannot be examined never matches by identity.
bool SameFolder(const WatchTarget& a, const WatchTarget& b);

}  // namespace harrowdale
