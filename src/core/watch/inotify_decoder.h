#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace harrowdale {

// One inotify record as read from the kernel. arrivedComplete is filled in by the watcher for
// IN_CREATE of a non-directory: true when the new name came into being already complete (a hard
// link, a symbolic link, a device node), so there will be no IN_CLOSE_WRITE to wait for.
struct RawInotifyEvent {
    int wd = -1;
    uint32_t mask = 0;
    uint32_t cookie = 0;
    std::string name;
    bool arrivedComplete = false;

    bool operator==(const RawInotifyEvent&) const = default;
};

// Splits a buffer filled by read() on an inotify descriptor. A record that claims more bytes than
// the buffer holds ends the parse rather than being read past the end.
std::vector<RawInotifyEvent> ParseInotifyBuffer(const char* data, std::size_t size);

enum class DecodedKind {
    Added,      // wd/name appeared complete (a file at its first close after creation, a directory at once)
    Removed,    // wd/name is gone (deleted, or moved somewhere we cannot see)
    Modified,   // wd/name was written and closed
    Renamed,    // wd/name became newWd/newName
    Overflow,   // the kernel dropped events: everything must be rescanned
    WatchGone,  // the directory of wd itself was deleted, moved or unmounted
    WatchIgnored,  // the kernel removed the watch wd
};

enum class GoneReason { Deleted, Moved, Unmounted };

struct DecodedEvent {
    DecodedKind kind = DecodedKind::Modified;
    int wd = -1;
    std::string name;
    bool isDir = false;
    int newWd = -1;
    std::string newName;
    GoneReason reason = GoneReason::Deleted;

    bool operator==(const DecodedEvent&) const = default;
};

inline DecodedEvent MakeDecoded(DecodedKind kind, int wd = -1, std::string name = {}, bool isDir = false) {
    DecodedEvent event;
    event.kind = kind;
    event.wd = wd;
    event.name = std::move(name);
    event.isDir = isDir;
    return event;
}

// Turns raw inotify records into changes. It does no I/O and keeps only what the pairing needs:
// MOVED_FROM records waiting for their MOVED_TO (by cookie), and files created but not yet closed.
class InotifyDecoder {
public:
    using Clock = std::chrono::steady_clock;

    // moveWait: how long a MOVED_FROM waits for its partner before it counts as a removal. The
    // kernel queues both halves together, so this only has to cover a pair split across two reads.
    explicit InotifyDecoder(std::chrono::milliseconds moveWait = std::chrono::milliseconds(200));

    void Feed(const std::vector<RawInotifyEvent>& events, Clock::time_point now,
              std::vector<DecodedEvent>& out);
    // Unpaired MOVED_FROM records older than the wait become Removed.
    void Expire(Clock::time_point now, std::vector<DecodedEvent>& out);
    // When Expire next has something to do, if anything waits.
    std::optional<Clock::time_point> NextDeadline() const;
    // The watch wd no longer exists: forget files still being written in it.
    void ForgetWatch(int wd);

private:
    struct PendingMove {
        int wd;
        std::string name;
        bool isDir;
        bool wasIncomplete;
        Clock::time_point since;
    };

    void FlushDirectoryMoves(std::vector<DecodedEvent>& out);
    void FlushMovesOf(int wd, const std::string& name, std::vector<DecodedEvent>& out);
    void Handle(const RawInotifyEvent& event, Clock::time_point now, std::vector<DecodedEvent>& out);

    std::chrono::milliseconds moveWait_;
    std::map<uint32_t, PendingMove> moves_;
    std::set<std::pair<int, std::string>> incomplete_;
};

}  // namespace harrowdale
