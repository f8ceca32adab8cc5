/*
 * Takes a snapshot of a file's identity, size and timestamps and compares two of them, a
 * difference in any one field counting as a change.
 */
#include "upload/source_state.h"

#include <sys/stat.h>

namespace harrowdale {
namespace {

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SourceState::operator==(const SourceState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           Same(modified, other.modified) && Same(changed, other.changed);
}

std::optional<SourceState> ReadSourceState(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so the state is that of the file linked to.
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    SourceState state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = info.st_mtim;
    state.changed = info.st_ctim;
    return state;
}

}  // namespace harrowdale
