#pragma once

#include <cstdint>
#include <string>

#include "project/task.h"

namespace harrowdale {

// The five kinds of change a watched folder reports. The values are fixed: they are what the rest
// of the program (and anything that logged them) knows them by.
enum class ChangeAction : int32_t {
    Added = 1,
    Removed = 2,
    Modified = 3,
    RenamedOldName = 4,
    RenamedNewName = 5,
};

// "Added", "Removed", ... ; "Unknown" for a value outside the five.
const char* ChangeActionName(ChangeAction action);

// Called on the watcher thread for each change. target: the reporting folder's own target; name:
// the changed item relative to it, "/"-separated; newName: only for renames. Absent values are null.
using ChangeCallback = void (*)(void* context, const WatchTarget* target, const std::string* name,
                                const std::string* newName, ChangeAction action);

// Things the watcher has to tell its owner that are not changes of a file: each is meant to become
// one line of the activity log (or a visible state in a window).
enum class WatcherNoticeKind : int32_t {
    FolderGone = 1,     // the watched folder was deleted, renamed away or unmounted; no longer watched
                        // (unless unmounted, it is waited for: Resumed follows when it is back)
    PartlyWatched = 2,  // the kernel's watch limit was reached: some subfolders are not watched
    ChangesLost = 3,    // the kernel dropped events; the folder was rescanned and differences reported
    CannotWatch = 4,    // the folder could not be watched at all (missing, not a folder, no access)
    WatchFailed = 5,    // the watcher thread's wait failed; watching stopped until the next start
    Resumed = 6,        // a folder that had gone is back and watched again; what differs follows
};

struct WatcherNotice {
    WatcherNoticeKind kind = WatcherNoticeKind::FolderGone;
    WatchTarget target;  // empty for WatchFailed
    std::string detail;  // why, in words (an errno text, "deleted", "renamed", ...)
};

// The one-line text for the activity log.
std::string WatcherNoticeText(const WatcherNotice& notice);

// Called on the watcher thread, outside the watcher's lock, like ChangeCallback.
using WatcherNoticeCallback = void (*)(void* context, const WatcherNotice& notice);

}  // namespace harrowdale
