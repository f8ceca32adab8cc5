#include "watch/awaited_folders.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace harrowdale {
namespace {

// Each round either goes one folder deeper or finds the tree changed under it; a path deeper than
// this is not waited for further than that.
constexpr int kMaxRounds = 4096;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits "/a/b" into "/a" and "b", "/a" into "/" and "a", "a" into "." and "a".
struct SplitPath {
    std::string folder;
    std::string name;
};
SplitPath SplitLast(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    std::size_t end = slash;
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    return {end == 0 ? "/" : path.substr(0, end), path.substr(slash + 1)};
}

}  // namespace

std::string TrimmedFolderPath(const std::string& path) {
    std::string trimmed = path;
    for (;;) {
        if (trimmed.size() > 1 && trimmed.back() == '/') {
            trimmed.pop_back();
        } else if (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, "/.") == 0) {
            trimmed.resize(trimmed.size() - 2);
        } else {
            return trimmed;
        }
    }
}

AwaitedFolders::AwaitedFolders(int inotifyFd, uint32_t mask, std::function<bool(int wd)> inUse)
    : fd_(inotifyFd), mask_(mask), inUse_(std::move(inUse)) {}

AwaitedFolders::State AwaitedFolders::Await(uint64_t id, const std::string& path, std::string& error) {
    const std::string target = TrimmedFolderPath(path);
    for (int round = 0; round < kMaxRounds; ++round) {
        if (IsFolder(target)) {
            return State::kPresent;
        }
        std::string folder = target;
        std::string name;
        do {
            SplitPath split = SplitLast(folder);
            folder = std::move(split.folder);
            name = std::move(split.name);
        } while (folder != "/" && folder != "." && !IsFolder(folder));
        if (name.empty() || name == "." || name == "..") {
            error = "its path cannot be waited for";
            Forget(id);
            return State::kFailed;
        }
        // Added to whatever the watch set asks of the same folder, never in place of it.
        const int wd = ::inotify_add_watch(fd_, folder.c_str(), mask_ | IN_MASK_ADD);
        if (wd < 0) {
            const int reason = errno;
            if (reason == ENOENT || reason == ENOTDIR) {
                continue;  // gone meanwhile: look again from the top
            }
            error =
                reason == ENOSPC
                    ? "the limit of watched folders was reached; raise /proc/sys/fs/inotify/max_user_watches"
                    : std::strerror(reason);
            Forget(id);
            return State::kFailed;
        }
        Wait& wait = waits_[id];
        const int old = wait.wd;
        wait = {wd, folder, name};
        if (old >= 0 && old != wd) {
            Release(old);
        }
        // The watch is in place, so anything made from now on is reported; whatever was made before
        // is found here, and the wait goes one level deeper.
        if (!IsFolder(folder == "/" ? "/" + name : folder + "/" + name)) {
            return State::kWaiting;
        }
    }
    return State::kWaiting;
}

void AwaitedFolders::Forget(uint64_t id) {
    auto it = waits_.find(id);
    if (it == waits_.end()) {
        return;
    }
    const int wd = it->second.wd;
    waits_.erase(it);
    Release(wd);
}

void AwaitedFolders::Release(int wd) {
    if (wd < 0 || Holds(wd) || inUse_(wd)) {
        return;
    }
    ::inotify_rm_watch(fd_, wd);
}

std::vector<uint64_t> AwaitedFolders::WaitingFor(int wd, const std::string& name) const {
    std::vector<uint64_t> ids;
    for (const auto& [id, wait] : waits_) {
        if (wait.wd == wd && wait.name == name) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<uint64_t> AwaitedFolders::WaitingOn(int wd) const {
    std::vector<uint64_t> ids;
    for (const auto& [id, wait] : waits_) {
        if (wait.wd == wd) {
            ids.push_back(id);
        }
    }
    return ids;
}

bool AwaitedFolders::Holds(int wd) const {
    for (const auto& [id, wait] : waits_) {
        if (wait.wd == wd) {
            return true;
        }
    }
    return false;
}

std::string AwaitedFolders::PathOf(int wd) const {
    for (const auto& [id, wait] : waits_) {
        if (wait.wd == wd) {
            return wait.folder;
        }
    }
    return {};
}

void AwaitedFolders::Lost(int wd) {
    for (auto& [id, wait] : waits_) {
        if (wait.wd == wd) {
            wait.wd = -1;
        }
    }
}

}  // namespace harrowdale
