#include "project/task.h"

#include <sys/stat.h>

namespace harrowdale {

bool SameFolder(const WatchTarget& a, const WatchTarget& b) {
    if (a.includeSubfolders != b.includeSubfolders) {
        return false;
    }
    if (a.path == b.path) {
        return true;
    }
    // stat follows symbolic links, so a link to a folder is the folder itself, as a handle
    // opened on it would be.
    struct stat sa {};
    struct stat sb {};
    if (a.path.empty() || b.path.empty() || ::stat(a.path.c_str(), &sa) != 0 ||
        ::stat(b.path.c_str(), &sb) != 0) {
        return false;
    }
    if (!S_ISDIR(sa.st_mode) || !S_ISDIR(sb.st_mode)) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace harrowdale
