#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/command.h"
#include "platform/shown_name.h"
#include "watch/folder_watcher.h"

namespace harrowdale::cli {
namespace {

constexpr const char* kUsage = "watch PATH [--subfolders]";

std::atomic<bool> folderGone{false};

void PrintChange(void*, const WatchTarget* target, const std::string* name, const std::string* newName,
                 ChangeAction action) {
    if (!target || !name) {
        return;
    }
    // One write per line and flushed at once: whoever reads our output sees each change as it happens.
    std::string line = ChangeActionName(action);
    // A name holding a line feed or a tab would otherwise print a change of its own, or a field.
    line += '\t';
    line += ShownName(*name);
    if (newName) {
        line += '\t';
        line += ShownName(*newName);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void PrintNotice(void*, const WatcherNotice& notice) {
    std::fprintf(stderr, "harrowdale-cli: %s\n", WatcherNoticeText(notice).c_str());
    std::fflush(stderr);
    // These three kinds end the command with a failure status; other notices are printed and the
    // watch goes on.
    if (notice.kind == WatcherNoticeKind::FolderGone || notice.kind == WatcherNoticeKind::CannotWatch ||
        notice.kind == WatcherNoticeKind::WatchFailed) {
        folderGone = true;
    }
}

int RunWatch(const std::vector<std::string>& args) {
    std::string path;
    bool subfolders = false;
    for (const auto& arg : args) {
        if (arg == "--subfolders") {
            subfolders = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError(kUsage, "unknown option '" + arg + "'");
        } else if (path.empty()) {
            path = arg;
        } else {
            return UsageError(kUsage, "only one folder can be watched");
        }
    }
    if (path.empty()) {
        return UsageError(kUsage, "no folder given");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "harrowdale-cli: cannot watch %s: %s\n", ShownName(path).c_str(),
                     std::strerror(errno));
        return kExitDataError;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "harrowdale-cli: cannot watch %s: not a folder\n", ShownName(path).c_str());
        return kExitDataError;
    }

    // Blocked before the watcher thread exists, so it inherits the mask and only we receive them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FolderWatcher watcher;
    auto started = watcher.StartWatching(&PrintChange, nullptr, &PrintNotice);
    if (!started) {
        std::fprintf(stderr, "harrowdale-cli: cannot watch %s: %s\n", ShownName(path).c_str(),
                     started.error().c_str());
        return kExitFailed;
    }
    watcher.AddFolder(WatchTarget{path, subfolders});

    // Short ticks until the watch is set, so the "watching" line comes as soon as it is true.
    const timespec tick{0, 200 * 1000 * 1000};
    const timespec firstTick{0, 2 * 1000 * 1000};
    bool announced = false;
    int status = kExitOk;
    for (;;) {
        if (!announced) {
            const WatcherStatus now = watcher.Status();
            if (now.requestsHandled >= 1) {
                announced = true;
                if (!now.folders.empty()) {
                    std::fprintf(stderr, "harrowdale-cli: watching %s (%zu folders)\n",
                                 ShownName(path).c_str(), now.directoryWatches);
                    std::fflush(stderr);
                }
            }
        }
        const int signal = sigtimedwait(&stopSignals, nullptr, announced ? &tick : &firstTick);
        if (signal == SIGINT || signal == SIGTERM) {
            break;
        }
        if (folderGone) {
            status = kExitFailed;  // nothing more can be seen; the reason is on stderr
            break;
        }
    }
    auto stopped = watcher.StopWatching();
    if (!stopped) {
        std::fprintf(stderr, "harrowdale-cli: %s\n", stopped.error().c_str());
        status = kExitFailed;
    }
    return status;
}

const CliCommand kWatchCommand("watch", kUsage, RunWatch);

}  // namespace
}  // namespace harrowdale::cli
