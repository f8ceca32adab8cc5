#include "platform/busy_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>

namespace harrowdale {
namespace {

// The kernel tells a lease holder that someone wants the file by SIGIO, whose default action ends
// the process. We drop each lease at once, but a writer can open the file in between: that must
// never kill us. Ignored for the whole process, once, before the first lease; a handler someone
// else installed is left alone.
void IgnoreSigio() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

struct Quiet {
    off_t size;
    timespec mtime;
    std::chrono::steady_clock::time_point since;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

struct BusyCheck::State {
    std::chrono::milliseconds quietPeriod;
    bool useLeases;
    std::mutex lock;
    std::map<std::string, Quiet> quiet;
};

BusyCheck::BusyCheck() : BusyCheck(kDefaultQuietPeriod) {}

BusyCheck::BusyCheck(std::chrono::milliseconds quietPeriod, bool useLeases)
    : state_(new State{quietPeriod, useLeases, {}, {}}) {
    IgnoreSigio();
}

BusyCheck::~BusyCheck() {
    delete state_;
}

bool BusyCheck::IsBusy(const std::string& path) {
    // Looked at before it is opened: opening a device can already do something (a serial line,
    // a tape), and a FIFO must not hang us. Such a file is for the upload to refuse. Opened
    // through the descriptor looked at, and without waiting, whatever the name is by then.
    FileDescriptor where(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st {};
    const bool regular = where.get() >= 0 && ::fstat(where.get(), &st) == 0 && S_ISREG(st.st_mode);
    FileDescriptor file(regular ? ::open(("/proc/self/fd/" + std::to_string(where.get())).c_str(),
                                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)
                                : -1);
    if (file.get() < 0) {
        // Missing or unreadable: not busy; the upload reports what is wrong with it.
        std::lock_guard guard(state_->lock);
        state_->quiet.erase(path);
        return false;
    }
    if (state_->useLeases) {
        // A read lease is refused exactly while someone has the file open for writing (a
        // writable mapping included). We only ask; the lease is given back at once.
        if (::fcntl(file.get(), F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(file.get(), F_SETLEASE, F_UNLCK);
            std::lock_guard guard(state_->lock);
            state_->quiet.erase(path);
            return false;
        }
        if (errno == EAGAIN || errno == EBUSY) {
            return true;
        }
        // EACCES (not our file) or EINVAL (no leases on this file system): fall back.
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(state_->lock);
    auto [it, fresh] = state_->quiet.try_emplace(path, Quiet{st.st_size, st.st_mtim, now});
    if (fresh) {
        return true;
    }
    Quiet& seen = it->second;
    if (seen.size != st.st_size || seen.mtime.tv_sec != st.st_mtim.tv_sec ||
        seen.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        seen = Quiet{st.st_size, st.st_mtim, now};
        return true;
    }
    if (now - seen.since < state_->quietPeriod) {
        return true;
    }
    state_->quiet.erase(it);
    return false;
}

}  // namespace harrowdale
