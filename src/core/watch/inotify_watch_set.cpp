#include "watch/inotify_watch_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace harrowdale {
namespace {

// No access, open or attribute events: reading a file must never look like a change.
constexpr uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// The folder the user named may itself be a symbolic link to the real one; below it we never
// follow links, or a link to "/" would have us watch the whole disk.
constexpr uint32_t kRootMask = kEvents;
constexpr uint32_t kChildMask = kEvents | IN_DONT_FOLLOW;
constexpr const char* kLimitText =
    "the limit of watched folders was reached; raise /proc/sys/fs/inotify/max_user_watches";
constexpr int kMaxDepth = 4096;

struct Listed {
    std::string name;
    uint64_t stamp;
};

// lookAtFiles false: files get the unseen stamp instead of a stat each, which is most of the cost
// of setting up a large tree.
bool ListDir(const std::string& path, bool lookAtFiles, std::vector<Listed>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            out.push_back({name, DirSnapshot::kDirectoryStamp});
            continue;
        }
        if (entry->d_type != DT_UNKNOWN && !lookAtFiles) {
            out.push_back({name, DirSnapshot::kUnseenFileStamp});
            continue;
        }
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        out.push_back({name, S_ISDIR(st.st_mode) ? DirSnapshot::kDirectoryStamp
                                                 : DirSnapshot::FileStamp(st.st_size, st.st_mtim.tv_sec,
                                                                          st.st_mtim.tv_nsec)});
    }
    ::closedir(dir);
    return true;
}

// A second early, so that a file written in the same instant as the listing (file times come from
// a coarse clock) counts as changed rather than missed.
int64_t ListingTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) - 1;
}

// Did the file change since the snapshot? For an unseen entry, only its time can tell.
bool Changed(uint64_t old, const DirSnapshot& snapshot, const std::string& folder, const std::string& name,
             uint64_t fresh) {
    if (old != DirSnapshot::kUnseenFileStamp) {
        return old != fresh;
    }
    if (fresh == DirSnapshot::kDirectoryStamp) {
        return true;
    }
    struct stat st {};
    const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
    return ::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec >= snapshot.ListedAt();
}

std::string Join(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + "/" + name;
}

std::string JoinFull(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

}  // namespace

InotifyWatchSet::InotifyWatchSet(int inotifyFd, Report report, Notify notify)
    : fd_(inotifyFd), report_(std::move(report)), notify_(std::move(notify)) {}

int InotifyWatchSet::FindRoot(const WatchTarget& target) const {
    struct stat st {};
    const bool known = !target.path.empty() && ::stat(target.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        const Root& root = roots_[i];
        if (root.target.includeSubfolders != target.includeSubfolders) {
            continue;
        }
        const bool same = (known && root.identityKnown) ? (root.dev == st.st_dev && root.ino == st.st_ino)
                                                        : root.target.path == target.path;
        if (same) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void InotifyWatchSet::Add(const WatchTarget& target) {
    const int existing = FindRoot(target);
    if (existing >= 0) {
        ++roots_[static_cast<std::size_t>(existing)].references;
        return;
    }
    const int wd = ::inotify_add_watch(fd_, target.path.c_str(), kRootMask);
    if (wd < 0) {
        const int error = errno;
        notify_(
            {WatcherNoticeKind::CannotWatch, target, error == ENOSPC ? kLimitText : std::strerror(error)});
        return;
    }
    Root root;
    root.target = target;
    root.wd = wd;
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        root.identityKnown = true;
        root.dev = st.st_dev;
        root.ino = st.st_ino;
    }
    dirs_.try_emplace(wd);
    roots_.push_back(root);
    Scan(wd, false);
}

void InotifyWatchSet::Remove(const WatchTarget& target) {
    const int index = FindRoot(target);
    if (index < 0) {
        return;
    }
    if (--roots_[static_cast<std::size_t>(index)].references == 0) {
        RemoveRootAt(static_cast<std::size_t>(index));
    }
}

std::optional<std::string> InotifyWatchSet::RelativeTo(const Root& root, int wd) const {
    if (wd == root.wd) {
        return std::string();
    }
    if (!root.target.includeSubfolders) {
        return std::nullopt;
    }
    std::vector<const std::string*> parts;
    int current = wd;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        auto it = dirs_.find(current);
        if (it == dirs_.end() || it->second.parent < 0) {
            return std::nullopt;
        }
        parts.push_back(&it->second.name);
        current = it->second.parent;
        if (current == root.wd) {
            std::string path;
            for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                path = Join(path, **part);
            }
            return path;
        }
    }
    return std::nullopt;
}

bool InotifyWatchSet::WantsSubdirs(int wd) const {
    return std::any_of(roots_.begin(), roots_.end(), [&](const Root& root) {
        return root.target.includeSubfolders && RelativeTo(root, wd).has_value();
    });
}

bool InotifyWatchSet::Covered(int wd) const {
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](const Root& root) { return RelativeTo(root, wd).has_value(); });
}

std::string InotifyWatchSet::FullPath(int wd) const {
    for (const Root& root : roots_) {
        if (auto relative = RelativeTo(root, wd)) {
            return relative->empty() ? root.target.path : JoinFull(root.target.path, *relative);
        }
    }
    return {};
}

int InotifyWatchSet::WatchChild(int parent, const std::string& name) {
    auto parentIt = dirs_.find(parent);
    if (parentIt == dirs_.end()) {
        return -1;
    }
    if (auto known = parentIt->second.children.find(name); known != parentIt->second.children.end()) {
        if (dirs_.count(known->second)) {
            return known->second;
        }
    }
    const std::string base = FullPath(parent);
    if (base.empty()) {
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_, JoinFull(base, name).c_str(), kChildMask);
    if (wd < 0) {
        if (errno == ENOSPC) {
            MarkPartly(parent);
        }
        return -1;
    }
    auto [it, fresh] = dirs_.try_emplace(wd);
    if (!fresh && it->second.parent >= 0 && (it->second.parent != parent || it->second.name != name)) {
        // The same directory seen at a second place (a bind mount): following it again could loop.
        return -1;
    }
    if (wd == parent) {
        return -1;
    }
    it->second.parent = parent;
    it->second.name = name;
    parentIt->second.children[name] = wd;
    return wd;
}

void InotifyWatchSet::Scan(int wd, bool report) {
    std::vector<int> pending{wd};
    std::vector<Listed> listed;
    while (!pending.empty()) {
        const int current = pending.back();
        pending.pop_back();
        const std::string path = FullPath(current);
        listed.clear();
        const int64_t listedAt = ListingTime();
        if (path.empty() || !ListDir(path, report, listed)) {
            continue;
        }
        const bool subdirs = WantsSubdirs(current);
        std::vector<std::pair<std::string, uint64_t>> entries;
        entries.reserve(listed.size());
        for (auto& item : listed) {
            const bool isDir = item.stamp == DirSnapshot::kDirectoryStamp;
            if (report) {
                ReportToRoots(current, item.name, nullptr, ChangeAction::Added);
            }
            if (isDir && subdirs) {
                const int child = WatchChild(current, item.name);
                if (child >= 0) {
                    pending.push_back(child);
                }
            }
            entries.emplace_back(std::move(item.name), item.stamp);
        }
        if (auto it = dirs_.find(current); it != dirs_.end()) {
            it->second.snapshot.Assign(std::move(entries));
            it->second.snapshot.SetListedAt(listedAt);
        }
    }
}

void InotifyWatchSet::ReportToRoots(int wd, const std::string& name, const std::string* newName,
                                    ChangeAction action) {
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (auto relative = RelativeTo(roots_[i], wd)) {
            report_(roots_[i].target, Join(*relative, name), newName, action);
        }
    }
}

void InotifyWatchSet::ReportTreeAdded(int wd, const std::string& prefix, const Root& root) {
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) {
        return;
    }
    for (const auto& [name, stamp] : it->second.snapshot.Entries()) {
        const std::string full = Join(prefix, name);
        report_(root.target, full, nullptr, ChangeAction::Added);
        if (stamp == DirSnapshot::kDirectoryStamp) {
            if (auto child = it->second.children.find(name); child != it->second.children.end()) {
                ReportTreeAdded(child->second, full, root);
            }
        }
    }
}

void InotifyWatchSet::RecordStamp(int wd, const std::string& name, bool isDir) {
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) {
        return;
    }
    if (isDir) {
        it->second.snapshot.Set(name, DirSnapshot::kDirectoryStamp);
        return;
    }
    struct stat st {};
    if (::lstat(JoinFull(FullPath(wd), name).c_str(), &st) != 0) {
        it->second.snapshot.Erase(name);
        return;
    }
    it->second.snapshot.Set(name, S_ISDIR(st.st_mode) ? DirSnapshot::kDirectoryStamp
                                                      : DirSnapshot::FileStamp(st.st_size, st.st_mtim.tv_sec,
                                                                               st.st_mtim.tv_nsec));
}

void InotifyWatchSet::DropSubtree(int wd) {
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) {
        return;
    }
    // Detach first: whatever below is still covered afterwards is covered by a root inside it.
    if (auto parent = dirs_.find(it->second.parent); parent != dirs_.end()) {
        auto child = parent->second.children.find(it->second.name);
        if (child != parent->second.children.end() && child->second == wd) {
            parent->second.children.erase(child);
        }
    }
    it->second.parent = -1;
    DropUncovered(SubtreeOf(wd));
}

std::vector<int> InotifyWatchSet::SubtreeOf(int wd) const {
    std::vector<int> subtree{wd};
    for (std::size_t i = 0; i < subtree.size() && subtree.size() < dirs_.size() + 1; ++i) {
        if (auto node = dirs_.find(subtree[i]); node != dirs_.end()) {
            for (const auto& [name, child] : node->second.children) {
                subtree.push_back(child);
            }
        }
    }
    return subtree;
}

void InotifyWatchSet::DropUncovered(std::vector<int> candidates) {
    std::vector<int> drop;
    for (int wd : candidates) {
        if (dirs_.count(wd) && !Covered(wd)) {
            drop.push_back(wd);
        }
    }
    for (int wd : drop) {
        ::inotify_rm_watch(fd_, wd);
        Forget(wd);
    }
}

void InotifyWatchSet::Forget(int wd) {
    auto it = dirs_.find(wd);
    if (it == dirs_.end()) {
        return;
    }
    if (auto parent = dirs_.find(it->second.parent); parent != dirs_.end()) {
        auto child = parent->second.children.find(it->second.name);
        if (child != parent->second.children.end() && child->second == wd) {
            parent->second.children.erase(child);
        }
    }
    for (const auto& [name, child] : it->second.children) {
        if (auto node = dirs_.find(child); node != dirs_.end() && node->second.parent == wd) {
            node->second.parent = -1;
        }
    }
    dirs_.erase(it);
}

void InotifyWatchSet::RemoveRootAt(std::size_t index) {
    const Root root = roots_[index];
    roots_.erase(roots_.begin() + static_cast<std::ptrdiff_t>(index));
    DropUncovered(root.target.includeSubfolders ? SubtreeOf(root.wd) : std::vector<int>{root.wd});
}

void InotifyWatchSet::RootsGone(int wd, const std::string& why) {
    for (std::size_t i = roots_.size(); i-- > 0;) {
        if (roots_[i].wd == wd) {
            const WatchTarget target = roots_[i].target;
            RemoveRootAt(i);
            notify_({WatcherNoticeKind::FolderGone, target, why});
        }
    }
}

void InotifyWatchSet::MarkPartly(int wd) {
    for (Root& root : roots_) {
        if (!root.partlyWatched && root.target.includeSubfolders && RelativeTo(root, wd)) {
            root.partlyWatched = true;
            notify_({WatcherNoticeKind::PartlyWatched, root.target, kLimitText});
        }
    }
}

bool InotifyWatchSet::ArrivedComplete(int wd, const std::string& name) const {
    const std::string base = FullPath(wd);
    struct stat st {};
    if (base.empty() || ::lstat(JoinFull(base, name).c_str(), &st) != 0) {
        return false;
    }
    return !S_ISREG(st.st_mode) || st.st_nlink > 1;
}

void InotifyWatchSet::Handle(const DecodedEvent& event) {
    switch (event.kind) {
        case DecodedKind::Added:
            OnAdded(event);
            break;
        case DecodedKind::Removed:
            OnRemoved(event);
            break;
        case DecodedKind::Modified:
            if (dirs_.count(event.wd)) {
                RecordStamp(event.wd, event.name, false);
                ReportToRoots(event.wd, event.name, nullptr, ChangeAction::Modified);
            }
            break;
        case DecodedKind::Renamed:
            OnRenamed(event);
            break;
        case DecodedKind::Overflow:
            Rescan();
            break;
        case DecodedKind::WatchGone:
            RootsGone(event.wd, event.reason == GoneReason::Deleted ? "deleted"
                                : event.reason == GoneReason::Moved ? "renamed or moved"
                                                                    : "unmounted");
            break;
        case DecodedKind::WatchIgnored:
            RootsGone(event.wd, "no longer accessible");
            Forget(event.wd);
            break;
    }
}

void InotifyWatchSet::OnAdded(const DecodedEvent& event) {
    if (!dirs_.count(event.wd)) {
        return;
    }
    RecordStamp(event.wd, event.name, event.isDir);
    ReportToRoots(event.wd, event.name, nullptr, ChangeAction::Added);
    if (event.isDir && WantsSubdirs(event.wd)) {
        // Listed after its watch exists, so whatever was created inside before that is not missed.
        const int child = WatchChild(event.wd, event.name);
        if (child >= 0) {
            Scan(child, true);
        }
    }
}

void InotifyWatchSet::OnRemoved(const DecodedEvent& event) {
    auto it = dirs_.find(event.wd);
    if (it == dirs_.end()) {
        return;
    }
    it->second.snapshot.Erase(event.name);
    int child = -1;
    if (auto found = it->second.children.find(event.name); found != it->second.children.end()) {
        child = found->second;
    }
    ReportToRoots(event.wd, event.name, nullptr, ChangeAction::Removed);
    if (child >= 0) {
        DropSubtree(child);
    }
}

void InotifyWatchSet::OnRenamed(const DecodedEvent& event) {
    const bool oldKnown = dirs_.count(event.wd) > 0;
    const bool newKnown = dirs_.count(event.newWd) > 0;
    if (!oldKnown) {
        OnAdded(MakeDecoded(DecodedKind::Added, event.newWd, event.newName, event.isDir));
        return;
    }
    if (!newKnown) {
        OnRemoved(MakeDecoded(DecodedKind::Removed, event.wd, event.name, event.isDir));
        return;
    }
    // Names as each root saw them, taken before the directory node moves.
    std::vector<std::optional<std::string>> before;
    before.reserve(roots_.size());
    for (const Root& root : roots_) {
        before.push_back(RelativeTo(root, event.wd));
    }
    dirs_[event.wd].snapshot.Erase(event.name);
    RecordStamp(event.newWd, event.newName, event.isDir);
    int moved = -1;
    Dir& from = dirs_[event.wd];
    if (auto it = from.children.find(event.name); it != from.children.end()) {
        moved = it->second;
        from.children.erase(it);
        Dir& to = dirs_[event.newWd];
        if (auto replaced = to.children.find(event.newName);
            replaced != to.children.end() && replaced->second != moved) {
            DropSubtree(replaced->second);
        }
        dirs_[event.newWd].children[event.newName] = moved;
        dirs_[moved].parent = event.newWd;
        dirs_[moved].name = event.newName;
    }
    const std::vector<Root> roots = roots_;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto after = RelativeTo(roots[i], event.newWd);
        const std::string oldName = before[i] ? Join(*before[i], event.name) : std::string();
        const std::string newName = after ? Join(*after, event.newName) : std::string();
        if (before[i] && after) {
            report_(roots[i].target, oldName, &newName, ChangeAction::RenamedNewName);
        } else if (before[i]) {
            report_(roots[i].target, oldName, nullptr, ChangeAction::Removed);
        } else if (after) {
            report_(roots[i].target, newName, nullptr, ChangeAction::Added);
            if (moved >= 0 && roots[i].target.includeSubfolders) {
                ReportTreeAdded(moved, newName, roots[i]);
            }
        }
    }
    if (!event.isDir) {
        return;
    }
    if (moved >= 0) {
        // Judged at its new place: moved out of every subtree, its watches go.
        DropUncovered(SubtreeOf(moved));
    } else if (WantsSubdirs(event.newWd)) {
        const int child = WatchChild(event.newWd, event.newName);
        if (child >= 0) {
            Scan(child, true);
        }
    }
}

void InotifyWatchSet::Rescan() {
    std::vector<int> wds;
    wds.reserve(dirs_.size());
    for (const auto& [wd, dir] : dirs_) {
        wds.push_back(wd);
    }
    std::sort(wds.begin(), wds.end());
    std::vector<Listed> listed;
    for (int wd : wds) {
        auto it = dirs_.find(wd);
        if (it == dirs_.end()) {
            continue;
        }
        const std::string path = FullPath(wd);
        listed.clear();
        if (path.empty() || !ListDir(path, true, listed)) {
            continue;  // the directory itself is gone; its own events say so
        }
        std::vector<std::pair<std::string, uint64_t>> fresh;
        fresh.reserve(listed.size());
        for (auto& item : listed) {
            fresh.emplace_back(std::move(item.name), item.stamp);
        }
        std::sort(fresh.begin(), fresh.end());
        const auto old = it->second.snapshot.Entries();
        std::vector<bool> changed(old.size(), false);
        for (std::size_t a = 0, b = 0; a < old.size() && b < fresh.size();) {
            if (old[a].first < fresh[b].first) {
                ++a;
            } else if (fresh[b].first < old[a].first) {
                ++b;
            } else {
                changed[a] = Changed(old[a].second, it->second.snapshot, path, old[a].first, fresh[b].second);
                ++a;
                ++b;
            }
        }
        it->second.snapshot.Assign(fresh);
        std::vector<std::string> newDirs;
        std::size_t a = 0;
        std::size_t b = 0;
        while (a < old.size() || b < fresh.size()) {
            if (b == fresh.size() || (a < old.size() && old[a].first < fresh[b].first)) {
                OnRemoved(MakeDecoded(DecodedKind::Removed, wd, old[a].first,
                                      old[a].second == DirSnapshot::kDirectoryStamp));
                ++a;
            } else if (a == old.size() || fresh[b].first < old[a].first) {
                ReportToRoots(wd, fresh[b].first, nullptr, ChangeAction::Added);
                if (fresh[b].second == DirSnapshot::kDirectoryStamp) {
                    newDirs.push_back(fresh[b].first);
                }
                ++b;
            } else {
                if (changed[a]) {
                    ReportToRoots(wd, fresh[b].first, nullptr, ChangeAction::Modified);
                }
                ++a;
                ++b;
            }
        }
        for (const auto& name : newDirs) {
            if (dirs_.count(wd) && WantsSubdirs(wd)) {
                const int child = WatchChild(wd, name);
                if (child >= 0) {
                    Scan(child, true);
                }
            }
        }
    }
    for (const Root& root : std::vector<Root>(roots_)) {
        notify_({WatcherNoticeKind::ChangesLost, root.target, {}});
    }
}

std::vector<WatchedFolderState> InotifyWatchSet::Folders() const {
    std::vector<WatchedFolderState> folders;
    folders.reserve(roots_.size());
    for (const Root& root : roots_) {
        folders.push_back({root.target, root.references, root.partlyWatched});
    }
    return folders;
}

}  // namespace harrowdale
