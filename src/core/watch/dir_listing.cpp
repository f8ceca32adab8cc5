#include "watch/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace harrowdale {
namespace {

std::string JoinFull(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Did the file change since the snapshot? For an unseen entry, only its times can tell.
bool Changed(uint64_t old, const DirSnapshot& snapshot, const std::string& folder, const std::string& name,
             uint64_t fresh, UnseenRule rule) {
    if (old != DirSnapshot::kUnseenFileStamp) {
        return old != fresh;
    }
    if (fresh == DirSnapshot::kDirectoryStamp) {
        return true;
    }
    struct stat st {};
    if (::lstat(JoinFull(folder, name).c_str(), &st) != 0) {
        return true;
    }
    return st.st_mtim.tv_sec >= snapshot.ListedAt() ||
           (rule == UnseenRule::kTouchedSince && st.st_ctim.tv_sec >= snapshot.ListedAt());
}

}  // namespace

bool ListDirectory(const std::string& path, bool lookAtFiles, ListedEntries& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The entries are read straight from the kernel: a DIR stream would cost three more system
    // calls per folder (its checks of the descriptor), a fifth of setting up a large tree.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
        if (length <= 0) {
            break;  // the end, or a folder that went away while it was read: what was seen stays
        }
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            if (entry->d_type == DT_DIR) {
                out.emplace_back(name, DirSnapshot::kDirectoryStamp);
                continue;
            }
            if (entry->d_type != DT_UNKNOWN && !lookAtFiles) {
                out.emplace_back(name, DirSnapshot::kUnseenFileStamp);
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone meanwhile
            }
            out.emplace_back(name, S_ISDIR(st.st_mode) ? DirSnapshot::kDirectoryStamp
                                                       : DirSnapshot::FileStamp(st.st_size, st.st_mtim.tv_sec,
                                                                                st.st_mtim.tv_nsec));
        }
    }
    ::close(fd);
    return true;
}

int64_t ListingTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) - 1;
}

std::vector<EntryChange> CompareListing(const DirSnapshot& old, const std::string& folder,
                                        const ListedEntries& fresh, UnseenRule rule) {
    // The snapshot is read as it is stored, without a copy: a rescan passes every folder of the tree.
    DirSnapshot::Cursor before(old);
    bool more = before.Next();
    std::vector<EntryChange> changes;
    std::size_t b = 0;
    while (more || b < fresh.size()) {
        if (b == fresh.size() || (more && before.Name() < fresh[b].first)) {
            changes.push_back({std::string(before.Name()), ChangeAction::Removed,
                               before.Stamp() == DirSnapshot::kDirectoryStamp});
            more = before.Next();
        } else if (!more || fresh[b].first < before.Name()) {
            changes.push_back(
                {fresh[b].first, ChangeAction::Added, fresh[b].second == DirSnapshot::kDirectoryStamp});
            ++b;
        } else {
            const bool wasDir = before.Stamp() == DirSnapshot::kDirectoryStamp;
            const bool isDir = fresh[b].second == DirSnapshot::kDirectoryStamp;
            if (wasDir != isDir) {
                // A file became a folder or the other way round: a different thing under the old name.
                changes.push_back({fresh[b].first, ChangeAction::Removed, wasDir});
                changes.push_back({fresh[b].first, ChangeAction::Added, isDir});
            } else if (!isDir &&
                       Changed(before.Stamp(), old, folder, fresh[b].first, fresh[b].second, rule)) {
                changes.push_back({fresh[b].first, ChangeAction::Modified, false});
            }
            more = before.Next();
            ++b;
        }
    }
    return changes;
}

}  // namespace harrowdale
