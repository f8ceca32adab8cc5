/*
 * Runs one thread that sleeps in poll on two descriptors: an eventfd that signals queued requests
 * and an inotify descriptor that delivers file events. Callers append requests under lock_, and
 * the thread applies them to a watch set that lives in Run, so that set needs no lock. Event bytes
 * are parsed, passed through the decoder, which may hold some back until a deadline, and handed to
 * the set, which gets the caller's callback to report through. The thread publishes its state
 * under statusLock_, apart from the request lock. StopWatching must join a thread, even one that
 * ended by itself, before StartWatching can succeed again.
 */
#include "watch/folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "watch/inotify_decoder.h"

namespace harrowdale {
namespace {

// Sole owner of a descriptor, closed on scope exit; -1 means it holds none. release() gives up
// ownership without closing.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string ErrnoText(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error) + " (errno " + std::to_string(error) + ")";
}

}  // namespace

// Joins the thread first, since destroying a joinable std::thread terminates the process. A
// failure text is dropped here.
FolderWatcher::~FolderWatcher() {
    StopWatching();
}

Expected<void, std::string> FolderWatcher::StartWatching(ChangeCallback callback, void* context,
                                                         WatcherNoticeCallback notice) {
    // Still true after the thread ended on a failure, until StopWatching joins it.
    if (thread_.joinable()) {
        return MakeUnexpected(std::string("the watcher is already running"));
    }
    Fd control(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (control.get() < 0) {
        return MakeUnexpected(ErrnoText("eventfd", errno));
    }
    Fd inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotify.get() < 0) {
        // EMFILE here is the per-user limit of inotify instances.
        return MakeUnexpected(ErrnoText("inotify_init1", errno));
    }
    {
        // Set before the thread exists, so any request queued from here on finds a descriptor to
        // signal.
        std::lock_guard guard(lock_);
        requests_.clear();
        controlFd_ = control.get();
    }
    {
        std::lock_guard guard(statusLock_);
        // Reset before the thread starts; done afterwards, it could overwrite what the thread has
        // already published.
        status_ = WatcherStatus{};
        status_.running = true;
        failure_.clear();
    }
    try {
        thread_ =
            std::thread(&FolderWatcher::Run, this, control.get(), inotify.get(), callback, context, notice);
    } catch (const std::system_error& error) {
        std::lock_guard guard(lock_);
        // control closes the descriptor on return, so Queue must no longer see its number.
        controlFd_ = -1;
        return MakeUnexpected(std::string("cannot start the watcher thread: ") + error.what());
    }
    // Run owns both descriptors now. Releasing them before the thread was created would leak them
    // if std::thread threw.
    control.release();
    inotify.release();
    return {};
}

Expected<void, std::string> FolderWatcher::StopWatching() {
    if (!thread_.joinable()) {
        return {};
    }
    // Stop waits its turn: requests queued earlier are still carried out. Calling this from the
    // callback would make the thread join itself.
    Queue({WatchRequestKind::Stop, {}});
    thread_.join();
    std::lock_guard guard(statusLock_);
    if (!failure_.empty()) {
        return MakeUnexpected(failure_);
    }
    return {};
}

void FolderWatcher::AddFolder(const WatchTarget& target) {
    Queue({WatchRequestKind::Add, target});
}

void FolderWatcher::RemoveFolder(const WatchTarget& target) {
    Queue({WatchRequestKind::Remove, target});
}

void FolderWatcher::Queue(WatchRequest request) {
    std::lock_guard guard(lock_);
    requests_.push_back(std::move(request));
    // Signalled under the lock so the thread cannot close the descriptor in between.
    if (controlFd_ >= 0) {
        const uint64_t one = 1;
        // The result can be ignored: a full counter refuses the write, but then it is nonzero and
        // poll wakes anyway.
        [[maybe_unused]] ssize_t written = ::write(controlFd_, &one, sizeof one);
    }
}

bool FolderWatcher::TakeRequest(WatchRequest& request) {
    std::lock_guard guard(lock_);
    if (requests_.empty()) {
        return false;
    }
    request = std::move(requests_.front());
    requests_.pop_front();
    return true;
}

std::size_t FolderWatcher::QueuedRequests() const {
    std::lock_guard guard(lock_);
    return requests_.size();
}

WatcherStatus FolderWatcher::Status() const {
    std::lock_guard guard(statusLock_);
    return status_;
}

// Builds the new status before taking the lock, so readers in Status wait only for the move.
void FolderWatcher::Publish(const InotifyWatchSet& set, uint64_t handled, uint64_t changesSeen) {
    WatcherStatus status;
    status.running = true;
    status.folders = set.Folders();
    status.directoryWatches = set.WatchCount();
    status.requestsHandled = handled;
    status.changesSeen = changesSeen;
    std::lock_guard guard(statusLock_);
    status_ = std::move(status);
}

void FolderWatcher::Run(int controlFd, int inotifyFd, ChangeCallback callback, void* context,
                        WatcherNoticeCallback notice) {
    // Declared before the watch set and so destroyed after it: the descriptor is still open while
    // the set is torn down.
    Fd inotifyOwner(inotifyFd);
    auto report = [&](const WatchTarget& target, const std::string& name, const std::string* newName,
                      ChangeAction action) {
        // Events are read and handled even while disabled, so those changes are dropped here
        // instead of piling up for later.
        if (callback && enabled.load(std::memory_order_relaxed)) {
            callback(context, &target, &name, newName, action);
        }
    };
    auto notify = [&](const WatcherNotice& item) {
        if (notice) {
            notice(context, item);
        }
    };
    InotifyWatchSet set(inotifyFd, report, notify);
    set.SetIgnore(ignore_);
    InotifyDecoder decoder;
    std::vector<DecodedEvent> decoded;
    uint64_t handled = 0;
    uint64_t changesSeen = 0;
    std::string failure;
    // Big enough for many records per read; aligned as the kernel's records are. On this thread's
    // stack, not thread-local: every thread of the process would carry (and clear) a copy of
    // that, and here its pages are only touched once events arrive.
    alignas(inotify_event) char buffer[64 * 1024];

    for (;;) {
        // -1 sleeps until a descriptor is ready. Rounding up keeps poll from waking just before
        // the deadline and spinning: 0.4 ms left gives 1, a deadline already past gives 0.
        int timeout = -1;
        if (auto deadline = decoder.NextDeadline()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - InotifyDecoder::Clock::now());
            timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        pollfd fds[2] = {{controlFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = ErrnoText("poll", errno);
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            // One read clears the whole counter: three quick AddFolder calls may cause a single
            // wake-up with count 3. Hence the loop below empties the queue instead of taking one
            // request per wake-up.
            [[maybe_unused]] ssize_t got = ::read(controlFd, &count, sizeof count);
            bool stop = false;
            WatchRequest request;
            while (!stop && TakeRequest(request)) {
                switch (request.kind) {
                    case WatchRequestKind::Stop:
                        stop = true;  // later requests stay queued
                        break;
                    case WatchRequestKind::Add:
                        set.Add(request.target);
                        break;
                    case WatchRequestKind::Remove:
                        set.Remove(request.target);
                        break;
                }
                ++handled;
                Publish(set, handled, changesSeen);
            }
            if (stop) {
                break;
            }
        }
        if (fds[1].revents & POLLIN) {
            // A bounded number of reads per cycle keeps requests (and Stop) from starving.
            for (int round = 0; round < 16; ++round) {
                // The descriptor is non-blocking, so a drained queue gives -1 and ends the rounds
                // instead of hanging the thread.
                const ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                auto events = ParseInotifyBuffer(buffer, static_cast<std::size_t>(got));
                for (auto& event : events) {
                    // Filled in before Feed, because the decoder sees only the event itself.
                    // Folders are not asked about.
                    if ((event.mask & IN_CREATE) && !(event.mask & IN_ISDIR)) {
                        event.arrivedComplete = set.ArrivedComplete(event.wd, event.name);
                    }
                }
                decoded.clear();
                decoder.Feed(events, InotifyDecoder::Clock::now(), decoded);
                for (const auto& item : decoded) {
                    // Other kinds still reach Handle but are not counted as changes.
                    if (item.kind == DecodedKind::Added || item.kind == DecodedKind::Removed ||
                        item.kind == DecodedKind::Modified || item.kind == DecodedKind::Renamed) {
                        ++changesSeen;
                    }
                    set.Handle(item);
                }
            }
            Publish(set, handled, changesSeen);
        } else if (fds[1].revents & (POLLERR | POLLNVAL)) {
            failure = "inotify descriptor failed";
            break;
        }
        // Runs in every cycle, also when poll merely timed out, so that held-back events whose
        // deadline has passed go out without new input.
        decoded.clear();
        decoder.Expire(InotifyDecoder::Clock::now(), decoded);
        for (const auto& item : decoded) {
            set.Handle(item);
        }
    }

    if (!failure.empty()) {
        // Hides the callback parameter of the same name; notify captured that parameter earlier
        // and still calls it.
        WatcherNotice notice;
        notice.kind = WatcherNoticeKind::WatchFailed;
        notice.detail = failure;
        notify(notice);
    }
    {
        std::lock_guard guard(lock_);
        ::close(controlFd);
        // From here on Queue only stores requests; the next StartWatching clears them.
        controlFd_ = -1;
    }
    std::lock_guard guard(statusLock_);
    status_ = WatcherStatus{};
    // Kept for StopWatching, which reads it after the join.
    failure_ = failure;
}

}  // namespace harrowdale
