/*
 * Turns the watcher's change kinds and notices into English text. A notice becomes one line built
 * from its kind, the folder's path as ShownName gives it and, for some kinds, the detail. Neither
 * switch has a default, so a compiler can warn about an enumerator without a case, and a value
 * outside the enum reaches the return after the switch.
 */
#include "watch/change.h"

#include "platform/shown_name.h"

namespace harrowdale {

const char* ChangeActionName(ChangeAction action) {
    switch (action) {
        case ChangeAction::Added:
            return "Added";
        case ChangeAction::Removed:
            return "Removed";
        case ChangeAction::Modified:
            return "Modified";
        case ChangeAction::RenamedOldName:
            return "RenamedOldName";
        case ChangeAction::RenamedNewName:
            return "RenamedNewName";
    }
    return "Unknown";
}

std::string WatcherNoticeText(const WatcherNotice& notice) {
    const std::string path = ShownName(notice.target.path);
    // A detail of "deleted" becomes " (deleted)"; an empty one adds no brackets.
    const std::string why = notice.detail.empty() ? std::string() : " (" + notice.detail + ")";
    switch (notice.kind) {
        case WatcherNoticeKind::FolderGone:
            return "Folder no longer watched: " + path + why;
        case WatcherNoticeKind::PartlyWatched:
            return "Folder only partly watched: " + path +
                   " (the limit of watched folders was reached; raise /proc/sys/fs/inotify/max_user_watches)";
        case WatcherNoticeKind::ChangesLost:
            return "Changes were lost, rescanned: " + path;
        case WatcherNoticeKind::CannotWatch:
            return "Cannot watch folder: " + path + why;
        case WatcherNoticeKind::WatchFailed:
            return "Watching stopped: " + notice.detail;
        case WatcherNoticeKind::Resumed:
            return "Folder watched again: " + path;
    }
    return notice.detail;
}

}  // namespace harrowdale
