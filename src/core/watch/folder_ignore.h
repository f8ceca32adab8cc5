#pragma once

#include <string>

#include "project/task.h"

namespace harrowdale {

// What the watcher asks about ignore files, so that folders nobody wants are never watched. Called
// on the watcher thread only. Folders are relative to the watched folder, "/"-separated.
class FolderIgnore {
public:
    virtual ~FolderIgnore() = default;
    // True when every task on target leaves the folder (and so all below it) out.
    virtual bool SkipFolder(const WatchTarget& target, const std::string& folder) = 0;
    // An ignore file in folder was made, changed or removed: what was read of it is stale.
    virtual void Forget(const WatchTarget& target, const std::string& folder) = 0;
    // The watches below target now follow the changed rules; files they no longer leave out may
    // be waiting to be sent.
    virtual void Reconsidered(const WatchTarget& target) = 0;
};

}  // namespace harrowdale
