#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/task.h"
#include "watch/awaited_folders.h"
#include "watch/change.h"
#include "watch/dir_snapshot.h"
#include "watch/dir_table.h"
#include "watch/folder_ignore.h"
#include "watch/inotify_decoder.h"
#include "watch/walk_crew.h"

namespace harrowdale {

// One watched folder as the owner sees it.
struct WatchedFolderState {
    WatchTarget target;
    uint64_t referenceCount = 0;
    bool partlyWatched = false;
    bool waiting = false;  // it went away; watched again when its path leads to a folder again

    bool operator==(const WatchedFolderState&) const = default;
};

// The watcher thread's picture of what is watched: the roots (one per distinct folder and
// subfolder flag, counted) and the directories under them (one inotify watch each, shared by every
// root that contains the directory). A root that is deleted or renamed away stays, waiting for its
// path to lead to a folder again; it is then watched again and compared with what it last held.
// Touched by the watcher thread only.
class InotifyWatchSet {
public:
    using Report = std::function<void(const WatchTarget& target, const std::string& name,
                                      const std::string* newName, ChangeAction action)>;
    using Notify = std::function<void(const WatcherNotice& notice)>;

    InotifyWatchSet(int inotifyFd, Report report, Notify notify);
    InotifyWatchSet(const InotifyWatchSet&) = delete;
    InotifyWatchSet& operator=(const InotifyWatchSet&) = delete;

    // Folders it says to skip get no watch; null: every folder is watched.
    void SetIgnore(FolderIgnore* ignore) { ignore_ = ignore; }

    void Add(const WatchTarget& target);
    void Remove(const WatchTarget& target);
    void Handle(const DecodedEvent& event);
    // For IN_CREATE of a non-directory: will no IN_CLOSE_WRITE follow (hard link, symbolic link, ...)?
    bool ArrivedComplete(int wd, const std::string& name) const;

    std::vector<WatchedFolderState> Folders() const;
    std::size_t WatchCount() const { return dirs_.Size(); }

private:
    struct Root {
        uint64_t id = 0;
        WatchTarget target;
        int wd = -1;  // -1 while waiting
        bool identityKnown = false;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t references = 1;
        bool partlyWatched = false;
        bool waiting = false;
        // While waiting: what each directory held when the root went away, by path relative to it.
        std::map<std::string, DirSnapshot> lastSeen;
    };

    int FindRoot(const WatchTarget& target) const;
    // The path of wd relative to the root, "" for the root itself; nothing if the root does not contain it.
    std::optional<std::string> RelativeTo(const Root& root, int wd) const;
    // Whether RelativeTo(root, wd) has a value.
    bool Holds(const Root& root, int wd) const;
    bool WantsSubdirs(int wd) const;
    bool Covered(int wd) const;
    std::string FullPath(int wd) const;
    // What one thread of a walk reuses from folder to folder.
    struct WalkScratch {
        struct Watched {
            std::size_t at;  // the name's place in its batch
            std::size_t length;
            int wd;
            std::string path;
        };
        ListedEntries listed;
        std::vector<WalkJob> jobs;
        std::vector<Watched> added;
    };
    // Subfolders of one folder that are to get a watch.
    struct WatchBatch {
        int parent = -1;
        std::string parentPath;
        std::string names;  // each ended by a NUL: a wide folder's batch is one small block
    };
    // Takes the folders a visit found to be visited in turn (and empties the vector).
    using FoundJobs = std::function<void(std::vector<WalkJob>&)>;

    // Adds a watch for the directory name inside parent (which must be watched); -1 if not watched.
    int WatchChild(int parent, const std::string& name);
    // Records the new watch wd as parent's subfolder name; false when it is not to be followed.
    bool AttachWatched(int parent, int wd, const std::string& name);
    // Lists the directory of wd and, when wanted, every directory below it, watching each one;
    // report: tell the roots about everything found, as new.
    // A large tree is walked on a few threads when nothing is reported.
    void Scan(int wd, bool report);
    // Lists the directory of job, keeps what it holds and watches its subfolders, handing them to
    // found. report: tell the roots about every entry (on the watcher thread only). Runs on
    // several threads at once during a walk, each on its own directory.
    void VisitDirectory(WalkJob& job, bool report, WalkScratch& scratch, const FoundJobs& found);
    // Adds the watches of every batch queued, until none is left.
    void AddWatches(WalkScratch& scratch, const FoundJobs& found);
    // False when none was left (and the next thread with a batch adds its watches itself).
    bool AddOneBatch(WalkScratch& scratch, const FoundJobs& found);
    void ReportToRoots(int wd, const std::string& name, const std::string* newName, ChangeAction action);
    void ReportTreeAdded(int wd, const std::string& prefix, const Root& root);
    void RecordStamp(int wd, const std::string& name, bool isDir);
    void DropSubtree(int wd);
    std::vector<int> SubtreeOf(int wd) const;
    void DropUncovered(std::vector<int> candidates);
    void Forget(int wd);
    void RemoveRootAt(std::size_t index);
    void RootsGone(int wd, const std::string& why);
    // The root's folder was deleted or renamed away: remember what it held and wait for it.
    void RootLeft(std::size_t index, const std::string& why);
    // A root whose folder is missing when it is added: kept, waiting for the folder to appear.
    void AwaitMissing(const WatchTarget& target, int error);
    // Renews the wait of the root with id, watching the root again when its folder is there.
    void AwaitRoot(uint64_t id);
    bool Resume(Root& root, std::string& error);
    // Reports to root alone what differs between the tree below wd and root.lastSeen.
    void CompareReturned(const Root& root, std::map<std::string, DirSnapshot> lastSeen);
    void WaitsAffected(const DecodedEvent& event);
    Root* RootById(uint64_t id);
    void Rescan();
    // True when every root with subfolders that holds parent leaves its folder name out.
    bool Skipped(int parent, const std::string& name) const;
    // The roots with subfolders that hold wd, each with wd's path relative to it.
    std::vector<std::pair<const WatchTarget*, std::string>> PlacesOf(int wd) const;
    // Skipped, for a folder whose places are known.
    bool SkippedBelow(const std::vector<std::pair<const WatchTarget*, std::string>>& places,
                      std::string_view name) const;
    // The rules below wd changed: folders now left out lose their watches, folders no longer left
    // out get theirs (their files are for a catch-up to find, not reported from here).
    void Reconsider(int wd);
    void IgnoreFileChanged(int wd);
    void MarkPartly(int wd);

    void OnAdded(const DecodedEvent& event);
    void OnRemoved(const DecodedEvent& event);
    void OnRenamed(const DecodedEvent& event);

    int fd_;
    Report report_;
    Notify notify_;
    std::vector<Root> roots_;
    DirTable dirs_;
    AwaitedFolders awaited_;
    uint64_t nextRootId_ = 1;
    FolderIgnore* ignore_ = nullptr;
    // Held by the threads of a walk around everything above; the watcher thread is one of them
    // and does nothing else meanwhile.
    std::mutex walkLock_;
    std::vector<int> limitReachedIn_;  // folders whose subfolders met the watch limit in a walk
    // The batches waiting for the thread that adds watches, and whether one does.
    std::mutex batchLock_;
    std::vector<WatchBatch> batches_;
    bool addingWatches_ = false;
};

}  // namespace harrowdale
