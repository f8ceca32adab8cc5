#include "watch/inotify_watch_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "watch/dir_listing.h"
#include "watch/ignore_files.h"
#include "watch/walk_crew.h"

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
// A walk that finds this many folders waiting to be listed is in a large tree.
constexpr std::size_t kWalkInParallelFrom = 16;

std::string Join(const std::string& prefix, std::string_view name) {
    if (prefix.empty()) {
        return std::string(name);
    }
    std::string joined;
    joined.reserve(prefix.size() + 1 + name.size());
    joined += prefix;
    joined += '/';
    joined += name;
    return joined;
}

std::string JoinFull(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!folder.empty() && folder.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

}  // namespace

// One descriptor serves both the table and awaited_. The kernel returns the same wd for the same
// directory and replaces its mask on a repeated add, so both sides use kEvents and the lambda
// tells awaited_ which wds the table holds.
InotifyWatchSet::InotifyWatchSet(int inotifyFd, Report report, Notify notify)
    : fd_(inotifyFd),
      report_(std::move(report)),
      notify_(std::move(notify)),
      awaited_(inotifyFd, kEvents, [this](int wd) { return dirs_.Contains(wd); }) {}

// Returns the index in roots_, or -1. The same folder with and without subfolders makes two
// separate roots, so the flag must match before the folder is looked at.
int InotifyWatchSet::FindRoot(const WatchTarget& target) const {
    struct stat st {};
    const bool known = !target.path.empty() && ::stat(target.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        const Root& root = roots_[i];
        if (root.target.includeSubfolders != target.includeSubfolders) {
            continue;
        }
        // A root waiting for its folder knows it only by its path.
        if (root.waiting) {
            if (TrimmedFolderPath(root.target.path) == TrimmedFolderPath(target.path)) {
                return static_cast<int>(i);
            }
            continue;
        }
        // Device and inode match two spellings of one folder, or a link and its target. When
        // either side has no identity, for instance because the folder is already gone when Remove
        // is called, the exact path text decides.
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
        Root& root = roots_[static_cast<std::size_t>(existing)];
        ++root.references;
        // The task that asks again may leave out less (or more) than the ones before it.
        if (ignore_ != nullptr && !root.waiting && root.target.includeSubfolders) {
            Reconsider(root.wd);
        }
        return;
    }
    const int wd = ::inotify_add_watch(fd_, target.path.c_str(), kRootMask);
    if (wd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            AwaitMissing(target, error);
            return;
        }
        notify_(
            {WatcherNoticeKind::CannotWatch, target, error == ENOSPC ? kLimitText : std::strerror(error)});
        return;
    }
    Root root;
    root.id = nextRootId_++;
    root.target = target;
    root.wd = wd;
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0) {
        root.identityKnown = true;
        root.dev = st.st_dev;
        root.ino = st.st_ino;
    }
    dirs_.Emplace(wd);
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
    if (root.waiting) {
        return std::nullopt;
    }
    if (wd == root.wd) {
        return std::string();
    }
    if (!root.target.includeSubfolders) {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    int current = wd;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const DirTable::Dir* dir = dirs_.Find(current);
        if (!dir || dir->parent < 0) {
            return std::nullopt;
        }
        parts.push_back(dir->name);
        current = dir->parent;
        if (current == root.wd) {
            std::string path;
            for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
                path = Join(path, *part);
            }
            return path;
        }
    }
    return std::nullopt;
}

bool InotifyWatchSet::Holds(const Root& root, int wd) const {
    // RelativeTo without the name it builds: asked for every folder of a walk.
    if (root.waiting) {
        return false;
    }
    if (wd == root.wd) {
        return true;
    }
    if (!root.target.includeSubfolders) {
        return false;
    }
    int current = wd;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const DirTable::Dir* dir = dirs_.Find(current);
        if (!dir || dir->parent < 0) {
            return false;
        }
        current = dir->parent;
        if (current == root.wd) {
            return true;
        }
    }
    return false;
}

bool InotifyWatchSet::WantsSubdirs(int wd) const {
    return std::any_of(roots_.begin(), roots_.end(),
                       [&](const Root& root) { return root.target.includeSubfolders && Holds(root, wd); });
}

bool InotifyWatchSet::Covered(int wd) const {
    return std::any_of(roots_.begin(), roots_.end(), [&](const Root& root) { return Holds(root, wd); });
}

// Uses the first root that covers wd. No full path is stored, so renaming a folder high up needs
// no update below it. An empty result means no root covers wd, and there is nothing to open.
std::string InotifyWatchSet::FullPath(int wd) const {
    for (const Root& root : roots_) {
        if (auto relative = RelativeTo(root, wd)) {
            return relative->empty() ? root.target.path : JoinFull(root.target.path, *relative);
        }
    }
    return {};
}

int InotifyWatchSet::WatchChild(int parent, const std::string& name) {
    if (!dirs_.Contains(parent)) {
        return -1;
    }
    if (const int known = dirs_.Child(parent, name); known >= 0) {
        return known;
    }
    const std::string base = FullPath(parent);
    if (base.empty() || Skipped(parent, name)) {
        return -1;
    }
    const int wd = ::inotify_add_watch(fd_, JoinFull(base, name).c_str(), kChildMask);
    if (wd < 0) {
        if (errno == ENOSPC) {
            MarkPartly(parent);
        }
        return -1;
    }
    return AttachWatched(parent, wd, name) ? wd : -1;
}

void InotifyWatchSet::Scan(int wd, bool report) {
    std::vector<WalkJob> pending;
    pending.push_back({wd, FullPath(wd)});
    WalkScratch scratch;
    const FoundJobs keep = [&pending](std::vector<WalkJob>& jobs) {
        std::move(jobs.begin(), jobs.end(), std::back_inserter(pending));
        jobs.clear();
    };
    while (!pending.empty()) {
        // A tree this wide is worth a few threads; what is reported stays on this thread, in order.
        if (!report && pending.size() >= kWalkInParallelFrom) {
            if (const unsigned helpers = WalkCrew::DefaultHelpers(); helpers > 0) {
                WalkCrew crew(std::move(pending));
                pending.clear();
                std::vector<WalkScratch> scratches(helpers + 1);
                const FoundJobs push = [&crew](std::vector<WalkJob>& jobs) { crew.Push(jobs); };
                crew.Run(helpers, [&](WalkJob& job, unsigned worker) {
                    VisitDirectory(job, false, scratches[worker], push);
                });
                break;
            }
        }
        WalkJob job = std::move(pending.back());
        pending.pop_back();
        VisitDirectory(job, report, scratch, keep);
    }
    // Said from here, on the watcher thread, once the walk is over.
    std::vector<int> limited;
    {
        std::lock_guard guard(walkLock_);
        limited.swap(limitReachedIn_);
    }
    {
        // Only a thread that ran out of memory leaves batches behind: those folders stay unwatched,
        // as the one it was in.
        std::lock_guard guard(batchLock_);
        batches_.clear();
    }
    for (int parent : limited) {
        MarkPartly(parent);
    }
}

void InotifyWatchSet::VisitDirectory(WalkJob& job, bool report, WalkScratch& scratch,
                                     const FoundJobs& found) {
    // Only system calls are made outside the lock: the listing and the watches. Everything this
    // object holds is read and changed under it, so that the threads of a walk see one table
    // (and ask the ignore rules one at a time).
    if (job.path.empty()) {
        return;
    }
    ListedEntries& listed = scratch.listed;
    listed.clear();
    const int64_t listedAt = ListingTime();
    if (!ListDirectory(job.path, report, listed)) {
        return;
    }
    if (report) {
        for (const auto& entry : listed) {
            ReportToRoots(job.wd, entry.first, nullptr, ChangeAction::Added);
        }
    }
    DirSnapshot snapshot;
    snapshot.Assign(listed);  // sorts listed too
    snapshot.SetListedAt(listedAt);

    // The subfolders: known ones are listed again, new ones get a watch unless left out.
    WatchBatch batch;
    std::vector<WalkJob>& jobs = scratch.jobs;
    {
        std::lock_guard guard(walkLock_);
        // Where the folder is for each root that may leave its subfolders out, found once for all.
        std::vector<std::pair<const WatchTarget*, std::string>> places;
        if (ignore_ != nullptr) {
            places = PlacesOf(job.wd);
        }
        DirTable::Dir* dir = dirs_.Find(job.wd);
        if (dir == nullptr) {
            return;
        }
        dir->snapshot = std::move(snapshot);
        if (!WantsSubdirs(job.wd)) {
            return;
        }
        for (const auto& [name, stamp] : listed) {
            if (stamp != DirSnapshot::kDirectoryStamp) {
                continue;
            }
            if (const int known = dirs_.Child(job.wd, name); known >= 0) {
                jobs.push_back({known, JoinFull(job.path, name)});
            } else if (!SkippedBelow(places, name)) {
                batch.names.append(name);
                batch.names.push_back('\0');
            }
        }
    }
    found(jobs);
    if (batch.names.empty()) {
        return;
    }
    batch.parent = job.wd;
    batch.parentPath = std::move(job.path);
    {
        std::lock_guard guard(batchLock_);
        batches_.push_back(std::move(batch));
        if (addingWatches_) {
            return;  // the thread adding watches takes this batch too
        }
        addingWatches_ = true;
    }
    AddWatches(scratch, found);
}

void InotifyWatchSet::AddWatches(WalkScratch& scratch, const FoundJobs& found) {
    // One thread at a time adds watches, the others go on listing: the kernel lets one thread at
    // a time add to an inotify instance anyway, and threads queueing for it in the kernel spin
    // and sleep there rather than list.
    try {
        while (AddOneBatch(scratch, found)) {
        }
    } catch (...) {
        // Out of memory: another thread of the walk takes the batches left, if one comes.
        std::lock_guard guard(batchLock_);
        addingWatches_ = false;
        throw;
    }
}

bool InotifyWatchSet::AddOneBatch(WalkScratch& scratch, const FoundJobs& found) {
    WatchBatch batch;
    {
        std::lock_guard guard(batchLock_);
        if (batches_.empty()) {
            addingWatches_ = false;
            return false;
        }
        batch = std::move(batches_.back());
        batches_.pop_back();
    }
    std::vector<WalkScratch::Watched>& added = scratch.added;
    added.clear();
    bool limitReached = false;
    for (std::size_t at = 0; at < batch.names.size();) {
        const std::size_t end = batch.names.find('\0', at);
        std::string path = JoinFull(batch.parentPath, std::string_view(batch.names).substr(at, end - at));
        const int child = ::inotify_add_watch(fd_, path.c_str(), kChildMask);
        if (child >= 0) {
            added.push_back({at, end - at, child, std::move(path)});
        } else if (errno == ENOSPC) {
            limitReached = true;
        }
        at = end + 1;
    }
    std::vector<WalkJob>& jobs = scratch.jobs;
    {
        std::lock_guard guard(walkLock_);
        if (limitReached) {
            limitReachedIn_.push_back(batch.parent);
        }
        for (WalkScratch::Watched& watched : added) {
            if (AttachWatched(batch.parent, watched.wd, batch.names.substr(watched.at, watched.length))) {
                jobs.push_back({watched.wd, std::move(watched.path)});
            }
        }
    }
    found(jobs);
    return true;
}

bool InotifyWatchSet::AttachWatched(int parent, int wd, const std::string& name) {
    bool fresh = false;
    DirTable::Dir& dir = dirs_.Emplace(wd, &fresh);
    if (!fresh && dir.parent >= 0 && (dir.parent != parent || dir.name != name)) {
        // The same directory seen at a second place (a bind mount): following it again could loop.
        return false;
    }
    if (wd == parent) {
        return false;
    }
    dirs_.Attach(parent, wd, name);
    return true;
}

// Each covering root gets its own relative path. For file "f" in /x/a/b, root /x with subfolders
// is told "a/b/f" and root /x/a with subfolders is told "b/f".
void InotifyWatchSet::ReportToRoots(int wd, const std::string& name, const std::string* newName,
                                    ChangeAction action) {
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        if (auto relative = RelativeTo(roots_[i], wd)) {
            report_(roots_[i].target, Join(*relative, name), newName, action);
        }
    }
}

// Reports the contents of an already watched folder from the stored snapshots, without reading the
// disk. The folder itself is left to the caller, and recursion goes only into children that have a
// node.
void InotifyWatchSet::ReportTreeAdded(int wd, const std::string& prefix, const Root& root) {
    const DirTable::Dir* dir = dirs_.Find(wd);
    if (!dir) {
        return;
    }
    for (DirSnapshot::Cursor entry(dir->snapshot); entry.Next();) {
        const std::string full = Join(prefix, std::string(entry.Name()));
        report_(root.target, full, nullptr, ChangeAction::Added);
        if (entry.Stamp() == DirSnapshot::kDirectoryStamp) {
            if (const int child = dirs_.Child(wd, entry.Name()); child >= 0) {
                ReportTreeAdded(child, full, root);
            }
        }
    }
}

// Keeps the snapshot in step with handled events. Otherwise a later Rescan would find these
// changes again and report them a second time.
void InotifyWatchSet::RecordStamp(int wd, const std::string& name, bool isDir) {
    DirTable::Dir* dir = dirs_.Find(wd);
    if (!dir) {
        return;
    }
    if (isDir) {
        dir->snapshot.Set(name, DirSnapshot::kDirectoryStamp);
        return;
    }
    struct stat st {};
    // lstat stamps a symbolic link itself, not its target. If the name has already vanished, its
    // entry is dropped.
    if (::lstat(JoinFull(FullPath(wd), name).c_str(), &st) != 0) {
        dir->snapshot.Erase(name);
        return;
    }
    // The event said it was not a directory, but the name may have been reused since, so the type
    // found on disk decides.
    dir->snapshot.Set(name, S_ISDIR(st.st_mode)
                                ? DirSnapshot::kDirectoryStamp
                                : DirSnapshot::FileStamp(st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
}

// Used when a folder leaves its place. With roots /x and /x/a/b, removing /x/a drops "a", while
// "b" keeps its node because its own root still covers it.
void InotifyWatchSet::DropSubtree(int wd) {
    if (!dirs_.Contains(wd)) {
        return;
    }
    // Detach first: whatever below is still covered afterwards is covered by a root inside it.
    dirs_.Detach(wd);
    DropUncovered(SubtreeOf(wd));
}

// The vector is both result and queue: children are appended while the index moves on. The size
// check stops the walk if child links ever formed a loop. wd comes first in the result even if the
// table does not hold it.
std::vector<int> InotifyWatchSet::SubtreeOf(int wd) const {
    std::vector<int> subtree{wd};
    for (std::size_t i = 0; i < subtree.size() && subtree.size() < dirs_.Size() + 1; ++i) {
        for (int child : dirs_.Children(subtree[i])) {
            subtree.push_back(child);
        }
    }
    return subtree;
}

// All candidates are judged before the first node is erased, so every verdict rests on the same
// tree.
void InotifyWatchSet::DropUncovered(std::vector<int> candidates) {
    std::vector<int> drop;
    for (int wd : candidates) {
        if (dirs_.Contains(wd) && !Covered(wd)) {
            drop.push_back(wd);
        }
    }
    for (int wd : drop) {
        // The kernel answers a removed watch with IN_IGNORED, so a WatchIgnored for this wd
        // arrives after its node is already gone.
        if (!awaited_.Holds(wd)) {
            ::inotify_rm_watch(fd_, wd);  // a folder a waiting root looks at keeps its watch
        }
        Forget(wd);
    }
}

void InotifyWatchSet::Forget(int wd) {
    dirs_.Erase(wd);
}

void InotifyWatchSet::RemoveRootAt(std::size_t index) {
    // Copied and then erased before coverage is judged; while it stayed in roots_, its folders
    // would still count as covered and nothing would be dropped.
    const Root root = roots_[index];
    roots_.erase(roots_.begin() + static_cast<std::ptrdiff_t>(index));
    // A waiting root has no folder of its own in the table, only its registration with awaited_.
    if (root.waiting) {
        awaited_.Forget(root.id);
        return;
    }
    DropUncovered(root.target.includeSubfolders ? SubtreeOf(root.wd) : std::vector<int>{root.wd});
}

// Ends these roots for good, unlike RootLeft, which keeps them waiting.
void InotifyWatchSet::RootsGone(int wd, const std::string& why) {
    // Runs backwards because RemoveRootAt erases the current index, which would shift the roots
    // not yet visited.
    for (std::size_t i = roots_.size(); i-- > 0;) {
        if (roots_[i].wd == wd) {
            const WatchTarget target = roots_[i].target;
            RemoveRootAt(i);
            notify_({WatcherNoticeKind::FolderGone, target, why});
        }
    }
}

// The flag limits this to one notice per root, however many subfolders fail. RootLeft clears it,
// so a root that comes back can be announced again.
void InotifyWatchSet::MarkPartly(int wd) {
    for (Root& root : roots_) {
        if (!root.partlyWatched && root.target.includeSubfolders && RelativeTo(root, wd)) {
            root.partlyWatched = true;
            notify_({WatcherNoticeKind::PartlyWatched, root.target, kLimitText});
        }
    }
}

bool InotifyWatchSet::ArrivedComplete(int wd, const std::string& name) const {
    // A folder above a waiting root sees the root's name come back, perhaps as a symbolic link.
    std::string base = FullPath(wd);
    if (base.empty()) {
        base = awaited_.PathOf(wd);
    }
    struct stat st {};
    if (base.empty() || ::lstat(JoinFull(base, name).c_str(), &st) != 0) {
        return false;
    }
    // Only a regular file with a single link goes through a writer's close. After "ln a b" the
    // link count is 2, so "b" is complete on arrival, as are symbolic links and device nodes.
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
            if (dirs_.Contains(event.wd)) {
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
            if (event.reason == GoneReason::Unmounted) {
                RootsGone(event.wd, "unmounted");
                break;
            }
            for (std::size_t i = 0; i < roots_.size(); ++i) {
                if (roots_[i].wd == event.wd) {
                    RootLeft(i, event.reason == GoneReason::Deleted ? "deleted" : "renamed or moved");
                }
            }
            break;
        case DecodedKind::WatchIgnored:
            RootsGone(event.wd, "no longer accessible");
            Forget(event.wd);
            break;
    }
    WaitsAffected(event);
    if (ignore_ == nullptr || event.isDir) {
        return;
    }
    switch (event.kind) {
        case DecodedKind::Added:
        case DecodedKind::Removed:
        case DecodedKind::Modified:
            if (IsIgnoreFileName(event.name)) {
                IgnoreFileChanged(event.wd);
            }
            break;
        case DecodedKind::Renamed:
            // Editors save by renaming a temporary file onto the name.
            if (IsIgnoreFileName(event.name)) {
                IgnoreFileChanged(event.wd);
            }
            if (IsIgnoreFileName(event.newName) &&
                (event.newWd != event.wd || !IsIgnoreFileName(event.name))) {
                IgnoreFileChanged(event.newWd);
            }
            break;
        default:
            break;
    }
}

bool InotifyWatchSet::Skipped(int parent, const std::string& name) const {
    if (ignore_ == nullptr) {
        return false;
    }
    return SkippedBelow(PlacesOf(parent), name);
}

std::vector<std::pair<const WatchTarget*, std::string>> InotifyWatchSet::PlacesOf(int wd) const {
    std::vector<std::pair<const WatchTarget*, std::string>> places;
    for (const Root& root : roots_) {
        if (root.target.includeSubfolders) {
            if (auto relative = RelativeTo(root, wd)) {
                places.emplace_back(&root.target, std::move(*relative));
            }
        }
    }
    return places;
}

bool InotifyWatchSet::SkippedBelow(const std::vector<std::pair<const WatchTarget*, std::string>>& places,
                                   std::string_view name) const {
    if (ignore_ == nullptr || places.empty()) {
        return false;
    }
    for (const auto& [target, relative] : places) {
        if (!ignore_->SkipFolder(*target, Join(relative, name))) {
            return false;
        }
    }
    return true;
}

void InotifyWatchSet::IgnoreFileChanged(int wd) {
    if (!dirs_.Contains(wd)) {
        return;
    }
    std::vector<WatchTarget> affected;
    for (const Root& root : roots_) {
        if (auto relative = RelativeTo(root, wd)) {
            ignore_->Forget(root.target, *relative);
            affected.push_back(root.target);
        }
    }
    Reconsider(wd);
    for (const WatchTarget& target : affected) {
        ignore_->Reconsidered(target);
    }
}

void InotifyWatchSet::Reconsider(int wd) {
    std::vector<int> pending{wd};
    std::vector<std::string> folders;
    while (!pending.empty()) {
        const int current = pending.back();
        pending.pop_back();
        const DirTable::Dir* dir = dirs_.Find(current);
        if (dir == nullptr || !WantsSubdirs(current)) {
            continue;
        }
        folders.clear();
        for (DirSnapshot::Cursor entry(dir->snapshot); entry.Next();) {
            if (entry.Stamp() == DirSnapshot::kDirectoryStamp) {
                folders.emplace_back(entry.Name());
            }
        }
        for (const std::string& name : folders) {
            const int child = dirs_.Child(current, name);
            if (Skipped(current, name)) {
                if (child >= 0) {
                    DropSubtree(child);
                }
            } else if (child >= 0) {
                pending.push_back(child);
            } else if (const int added = WatchChild(current, name); added >= 0) {
                Scan(added, false);
            }
        }
    }
}

void InotifyWatchSet::WaitsAffected(const DecodedEvent& event) {
    std::vector<uint64_t> ids;
    switch (event.kind) {
        case DecodedKind::Added:
            ids = awaited_.WaitingFor(event.wd, event.name);
            break;
        case DecodedKind::Renamed:
            ids = awaited_.WaitingFor(event.newWd, event.newName);
            break;
        case DecodedKind::WatchGone:
            // A folder on the way to a waiting root went away itself: wait further up.
            ids = awaited_.WaitingOn(event.wd);
            break;
        case DecodedKind::WatchIgnored:
            // Asked before awaited_ is told that the watch is lost, while the waits are still tied
            // to this wd.
            ids = awaited_.WaitingOn(event.wd);
            awaited_.Lost(event.wd);
            break;
        default:
            break;
    }
    for (uint64_t id : ids) {
        AwaitRoot(id);
    }
}

// Ids stay valid when roots_ shifts or grows. The returned pointer does not, so it must be fetched
// again after any change to the vector.
InotifyWatchSet::Root* InotifyWatchSet::RootById(uint64_t id) {
    for (Root& root : roots_) {
        if (root.id == id) {
            return &root;
        }
    }
    return nullptr;
}

// Turns a watched root into a waiting one. The snapshots are saved by relative path, "" for the
// root and "a/b" for a folder below, because the wds mean nothing once the watches are gone.
void InotifyWatchSet::RootLeft(std::size_t index, const std::string& why) {
    Root& root = roots_[index];
    const std::vector<int> watched =
        root.target.includeSubfolders ? SubtreeOf(root.wd) : std::vector<int>{root.wd};
    std::map<std::string, DirSnapshot> seen;
    for (int wd : watched) {
        const DirTable::Dir* dir = dirs_.Find(wd);
        auto relative = RelativeTo(root, wd);
        if (dir && relative) {
            seen.emplace(*relative, dir->snapshot);
        }
    }
    // Only after the snapshots are collected: RelativeTo answers nullopt for a waiting root, so
    // saving them later would find nothing.
    root.wd = -1;
    root.waiting = true;
    root.identityKnown = false;
    root.partlyWatched = false;
    root.lastSeen = std::move(seen);
    const uint64_t id = root.id;
    const WatchTarget target = root.target;
    // Needs the waiting flag set above, or this root would still cover its old folders and keep
    // them alive.
    DropUncovered(watched);
    notify_({WatcherNoticeKind::FolderGone, target, why});
    // Tried at once, since a folder that was deleted and recreated may already be back under the
    // same path.
    AwaitRoot(id);
}

void InotifyWatchSet::AwaitMissing(const WatchTarget& target, int error) {
    // Not there yet (a drive not mounted, a folder still to be made or restored): awaited as a
    // folder that went away is, and everything in it is new once it appears.
    Root root;
    root.id = nextRootId_++;
    root.target = target;
    root.waiting = true;
    const uint64_t id = root.id;
    roots_.push_back(std::move(root));
    notify_({WatcherNoticeKind::CannotWatch, target,
             std::string(std::strerror(error)) + "; watched once it appears"});
    AwaitRoot(id);
}

// Either registers the root for the events that could bring its folder back, or resumes it if the
// folder is already there.
void InotifyWatchSet::AwaitRoot(uint64_t id) {
    // A few rounds, for a folder that comes and goes again while we look at it; after that its
    // own events bring us back.
    for (int round = 0; round < 4; ++round) {
        Root* root = RootById(id);
        if (!root || !root->waiting) {
            return;
        }
        std::string error;
        switch (awaited_.Await(id, root->target.path, error)) {
            case AwaitedFolders::State::kWaiting:
                return;
            case AwaitedFolders::State::kFailed:
                notify_({WatcherNoticeKind::CannotWatch, root->target, error});
                return;
            case AwaitedFolders::State::kPresent:
                if (Resume(*root, error)) {
                    awaited_.Forget(id);
                    return;
                }
                // A lasting error, such as missing permission, ends the registration. The root
                // stays in roots_ marked as waiting, and a later Rescan tries it again.
                if (!error.empty()) {
                    awaited_.Forget(id);
                    notify_({WatcherNoticeKind::CannotWatch, root->target, error});
                    return;
                }
                break;  // gone again meanwhile
        }
    }
}

// False with an empty error means the folder vanished again and the caller may retry; false with a
// text means it exists but cannot be watched.
bool InotifyWatchSet::Resume(Root& root, std::string& error) {
    const int wd = ::inotify_add_watch(fd_, root.target.path.c_str(), kRootMask);
    if (wd < 0) {
        const int reason = errno;
        error = reason == ENOENT || reason == ENOTDIR ? std::string()
                : reason == ENOSPC                    ? std::string(kLimitText)
                                                      : std::string(std::strerror(reason));
        return false;
    }
    // Both are set before CompareReturned runs, because WatchChild finds its paths through roots
    // that are not waiting.
    root.wd = wd;
    root.waiting = false;
    struct stat st {};
    if (::stat(root.target.path.c_str(), &st) == 0) {
        root.identityKnown = true;
        root.dev = st.st_dev;
        root.ino = st.st_ino;
    }
    dirs_.Emplace(wd);
    std::map<std::string, DirSnapshot> lastSeen = std::move(root.lastSeen);
    // A moved-from map may still hold entries, so it is emptied explicitly.
    root.lastSeen.clear();
    // Said before the differences are reported, so the line comes before the uploads it causes.
    notify_({WatcherNoticeKind::Resumed, root.target, {}});
    CompareReturned(root, std::move(lastSeen));
    return true;
}

void InotifyWatchSet::CompareReturned(const Root& root, std::map<std::string, DirSnapshot> lastSeen) {
    // Only this root is told: another root that holds the same folder has seen it come back
    // through its own events.
    const WatchTarget target = root.target;
    const bool subfolders = target.includeSubfolders;
    std::vector<std::pair<int, std::string>> pending{{root.wd, std::string()}};
    // Stands in for folders that have no saved snapshot, so their whole contents are compared
    // against nothing.
    const DirSnapshot unknown;
    ListedEntries fresh;
    while (!pending.empty()) {
        // A copy, not a reference, because pop_back destroys the element.
        const auto [wd, relative] = pending.back();
        pending.pop_back();
        const std::string path = relative.empty() ? target.path : JoinFull(target.path, relative);
        fresh.clear();
        const int64_t listedAt = ListingTime();
        if (!ListDirectory(path, true, fresh)) {
            continue;
        }
        std::sort(fresh.begin(), fresh.end());
        auto seen = lastSeen.find(relative);
        const DirSnapshot& old = seen != lastSeen.end() ? seen->second : unknown;
        for (const EntryChange& change : CompareListing(old, path, fresh, UnseenRule::kTouchedSince)) {
            report_(target, Join(relative, change.name), nullptr, change.action);
        }
        if (subfolders) {
            for (const auto& [name, stamp] : fresh) {
                if (stamp == DirSnapshot::kDirectoryStamp) {
                    // The watch is set now and the child is listed in a later round, so nothing
                    // created in between is missed. Folders that did not come back are never
                    // visited; only their entry in the parent's comparison speaks for them.
                    const int child = WatchChild(wd, name);
                    if (child >= 0) {
                        pending.emplace_back(child, Join(relative, name));
                    }
                }
            }
        }
        if (DirTable::Dir* dir = dirs_.Find(wd)) {
            dir->snapshot.Assign(fresh);
            dir->snapshot.SetListedAt(listedAt);
        }
    }
}

void InotifyWatchSet::OnAdded(const DecodedEvent& event) {
    if (!dirs_.Contains(event.wd)) {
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

// Only the removed name is reported, not what a folder contained. For a file there is no child
// node, so nothing is dropped.
void InotifyWatchSet::OnRemoved(const DecodedEvent& event) {
    DirTable::Dir* dir = dirs_.Find(event.wd);
    if (!dir) {
        return;
    }
    dir->snapshot.Erase(event.name);
    const int child = dirs_.Child(event.wd, event.name);
    ReportToRoots(event.wd, event.name, nullptr, ChangeAction::Removed);
    if (child >= 0) {
        DropSubtree(child);
    }
}

// If only one side lies in the table, the other belongs to a folder held for a waiting root, and
// the rename becomes a plain addition or removal.
void InotifyWatchSet::OnRenamed(const DecodedEvent& event) {
    const bool oldKnown = dirs_.Contains(event.wd);
    const bool newKnown = dirs_.Contains(event.newWd);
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
    dirs_.Find(event.wd)->snapshot.Erase(event.name);
    RecordStamp(event.newWd, event.newName, event.isDir);
    // A watch follows the directory, not its name, so the wds and snapshots below stay valid and
    // only this one link has to move.
    const int moved = dirs_.Child(event.wd, event.name);
    if (moved >= 0) {
        dirs_.Detach(moved);
        // A rename may replace an empty directory. The old node must leave that name before the
        // moved one takes it.
        if (const int replaced = dirs_.Child(event.newWd, event.newName);
            replaced >= 0 && replaced != moved) {
            DropSubtree(replaced);
        }
        dirs_.Attach(event.newWd, moved, event.newName);
    }
    // A copy keeps the indexes matched with before, whatever the report callback does to roots_.
    const std::vector<Root> roots = roots_;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto after = RelativeTo(roots[i], event.newWd);
        const std::string oldName = before[i] ? Join(*before[i], event.name) : std::string();
        const std::string newName = after ? Join(*after, event.newName) : std::string();
        // Moving /x/a/f to /x/b/f tells root /x, with subfolders, of a rename from "a/f" to "b/f",
        // root /x/a that "f" was removed, and root /x/b that "f" was added.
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
        // The folder was not watched at its old place, so its contents are unknown and are
        // reported as they are found.
        const int child = WatchChild(event.newWd, event.newName);
        if (child >= 0) {
            Scan(child, true);
        }
    }
}

// Recovers from lost events by comparing every folder with its snapshot. The wds are copied first
// because the loop adds and drops nodes; a folder found on the way is fully handled by Scan and
// not visited again.
void InotifyWatchSet::Rescan() {
    const std::vector<int> wds = dirs_.Wds();
    ListedEntries fresh;
    for (int wd : wds) {
        DirTable::Dir* dir = dirs_.Find(wd);
        // An earlier round may have dropped this folder along with a removed parent.
        if (!dir) {
            continue;
        }
        const std::string path = FullPath(wd);
        fresh.clear();
        if (path.empty() || !ListDirectory(path, true, fresh)) {
            continue;  // the directory itself is gone; its own events say so
        }
        std::sort(fresh.begin(), fresh.end());
        const auto changes = CompareListing(dir->snapshot, path, fresh, UnseenRule::kWrittenSince);
        // Stored before the reports go out. The changes are already a separate list, and dir is
        // not used again, since handling a removal can alter the table.
        dir->snapshot.Assign(fresh);
        std::vector<std::string> newDirs;
        for (const EntryChange& change : changes) {
            switch (change.action) {
                case ChangeAction::Removed:
                    OnRemoved(MakeDecoded(DecodedKind::Removed, wd, change.name, change.isDir));
                    break;
                case ChangeAction::Added:
                    ReportToRoots(wd, change.name, nullptr, ChangeAction::Added);
                    if (change.isDir) {
                        newDirs.push_back(change.name);
                    }
                    break;
                default:
                    ReportToRoots(wd, change.name, nullptr, change.action);
                    break;
            }
        }
        // Done after all removals. If a name was both removed and added, WatchChild would
        // otherwise still find the old child and return it without watching the new folder.
        for (const auto& name : newDirs) {
            if (dirs_.Contains(wd) && WantsSubdirs(wd)) {
                const int child = WatchChild(wd, name);
                if (child >= 0) {
                    Scan(child, true);
                }
            }
        }
    }
    std::vector<uint64_t> waiting;
    std::vector<WatchTarget> rescanned;
    for (const Root& root : roots_) {
        if (root.waiting) {
            waiting.push_back(root.id);
        } else {
            rescanned.push_back(root.target);
        }
    }
    // The events that would have told a waiting root its folder is back may be among those lost.
    for (uint64_t id : waiting) {
        AwaitRoot(id);
    }
    // Sent after the differences found above, and only to roots that were being watched when the
    // lists were built.
    for (const WatchTarget& target : rescanned) {
        notify_({WatcherNoticeKind::ChangesLost, target, {}});
    }
}

// Waiting roots are listed too, marked by the last field.
std::vector<WatchedFolderState> InotifyWatchSet::Folders() const {
    std::vector<WatchedFolderState> folders;
    folders.reserve(roots_.size());
    for (const Root& root : roots_) {
        folders.push_back({root.target, root.references, root.partlyWatched, root.waiting});
    }
    return folders;
}

}  // namespace harrowdale
