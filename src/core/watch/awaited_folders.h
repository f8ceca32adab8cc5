#pragma once

// Folders that were watched and went away (deleted, or renamed away), waited for until their path
// leads to a folder again. For each, the nearest folder above it that still exists is watched for
// the next name on the way down; when that name appears, the wait moves one level deeper, until the
// folder itself is there. Touched by the watcher thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harrowdale {

class AwaitedFolders {
public:
    enum class State {
        kWaiting,  // a watch above the folder waits for it
        kPresent,  // the path is a folder now
        kFailed,   // nothing above it can be watched (see the error)
    };

    // mask: the events the watch set asks for, so a folder that both watch keeps all of them. inUse:
    // whether the watch set itself holds a watch descriptor, which must then never be removed here.
    AwaitedFolders(int inotifyFd, uint32_t mask, std::function<bool(int wd)> inUse);
    AwaitedFolders(const AwaitedFolders&) = delete;
    AwaitedFolders& operator=(const AwaitedFolders&) = delete;

    // Starts or renews the wait for path under id. kPresent leaves the wait armed: call Forget once
    // the folder is watched, so that no moment goes unwatched.
    State Await(uint64_t id, const std::string& path, std::string& error);
    void Forget(uint64_t id);

    // Ids waiting for name to appear in the folder of wd.
    std::vector<uint64_t> WaitingFor(int wd, const std::string& name) const;
    // Ids whose wait lies on wd.
    std::vector<uint64_t> WaitingOn(int wd) const;
    bool Holds(int wd) const;
    // The folder that wd watches, if a wait lies on it; empty otherwise.
    std::string PathOf(int wd) const;
    // The kernel removed wd: the waits on it no longer hold anything (renew them with Await).
    void Lost(int wd);

private:
    struct Wait {
        int wd = -1;
        std::string folder;  // the folder watched
        std::string name;    // the next name on the way down to the awaited path
    };
    void Release(int wd);

    int fd_;
    uint32_t mask_;
    std::function<bool(int)> inUse_;
    std::map<uint64_t, Wait> waits_;
};

// The path without trailing "/" and "/." parts, so its last part is a name that can appear.
std::string TrimmedFolderPath(const std::string& path);

}  // namespace harrowdale
