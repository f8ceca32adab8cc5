/*
 * Reads a file's identity, size and times into a SourceState, by path or from an open descriptor,
 * and compares two such states field by field.
 */
#include "upload/source_state.h"

#include <sys/stat.h>

namespace harrowdale {
namespace {

// Nanoseconds count too, so two saves within the same second can still differ.
bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool SourceState::operator==(const SourceState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           Same(modified, other.modified) && Same(changed, other.changed);
}

namespace {

SourceState StateOf(const struct stat& info) {
    SourceState state;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = info.st_size;
    state.modified = info.st_mtim;
    state.changed = info.st_ctim;
    return state;
}

}  // namespace

std::optional<SourceState> ReadSourceState(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so the state is that of the link's target.
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return StateOf(info);
}

std::optional<SourceState> ReadSourceState(int fd) {
    struct stat info {};
    // Describes the open file itself, even when its path now leads to another.
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return StateOf(info);
}

}  // namespace harrowdale
