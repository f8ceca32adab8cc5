#include "watch/inotify_decoder.h"

#include <sys/inotify.h>

#include <cstring>

namespace harrowdale {

std::vector<RawInotifyEvent> ParseInotifyBuffer(const char* data, std::size_t size) {
    std::vector<RawInotifyEvent> events;
    std::size_t offset = 0;
    while (size - offset >= sizeof(inotify_event)) {
        inotify_event header;
        std::memcpy(&header, data + offset, sizeof header);
        const std::size_t total = sizeof(inotify_event) + header.len;
        if (total > size - offset) {
            break;
        }
        RawInotifyEvent event;
        event.wd = header.wd;
        event.mask = header.mask;
        event.cookie = header.cookie;
        // The kernel pads the name with NULs up to an alignment boundary.
        const char* name = data + offset + sizeof(inotify_event);
        event.name.assign(name, strnlen(name, header.len));
        events.push_back(std::move(event));
        offset += total;
    }
    return events;
}

InotifyDecoder::InotifyDecoder(std::chrono::milliseconds moveWait) : moveWait_(moveWait) {}

void InotifyDecoder::Feed(const std::vector<RawInotifyEvent>& events, Clock::time_point now,
                          std::vector<DecodedEvent>& out) {
    for (const auto& event : events) {
        Handle(event, now, out);
    }
}

void InotifyDecoder::FlushMovesOf(int wd, const std::string& name, std::vector<DecodedEvent>& out) {
    // A name that moved away and is already being reused must be reported gone before its new
    // life, or the two reports would arrive in the wrong order.
    for (auto it = moves_.begin(); it != moves_.end();) {
        if (it->second.wd == wd && it->second.name == name) {
            out.push_back(MakeDecoded(DecodedKind::Removed, wd, name, it->second.isDir));
            it = moves_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyDecoder::FlushDirectoryMoves(std::vector<DecodedEvent>& out) {
    // Both halves of a rename are queued by the one rename call, so anything queued after an
    // unpaired MOVED_FROM came later: a directory that moved out must be gone before then, or
    // what happens inside it afterwards would be reported under its old name.
    for (auto it = moves_.begin(); it != moves_.end();) {
        if (it->second.isDir) {
            out.push_back(MakeDecoded(DecodedKind::Removed, it->second.wd, it->second.name, true));
            it = moves_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyDecoder::Handle(const RawInotifyEvent& event, Clock::time_point now,
                            std::vector<DecodedEvent>& out) {
    const uint32_t mask = event.mask;
    const bool isDir = (mask & IN_ISDIR) != 0;
    if (mask & IN_Q_OVERFLOW) {
        // Whatever was waiting for a partner may have lost it; the rescan settles those names.
        moves_.clear();
        out.push_back(MakeDecoded(DecodedKind::Overflow));
        return;
    }
    if (!(mask & IN_MOVED_TO) || !moves_.count(event.cookie)) {
        FlushDirectoryMoves(out);
    }
    if (mask & IN_IGNORED) {
        ForgetWatch(event.wd);
        out.push_back(MakeDecoded(DecodedKind::WatchIgnored, event.wd));
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        DecodedEvent gone = MakeDecoded(DecodedKind::WatchGone, event.wd);
        gone.reason = (mask & IN_UNMOUNT)       ? GoneReason::Unmounted
                      : (mask & IN_DELETE_SELF) ? GoneReason::Deleted
                                                : GoneReason::Moved;
        out.push_back(gone);
        return;
    }
    if (event.name.empty()) {
        return;
    }
    const auto key = std::make_pair(event.wd, event.name);
    if (mask & IN_MOVED_TO) {
        auto it = moves_.find(event.cookie);
        if (event.cookie != 0 && it != moves_.end()) {
            PendingMove from = std::move(it->second);
            moves_.erase(it);
            FlushMovesOf(event.wd, event.name, out);
            incomplete_.erase(key);
            if (from.wasIncomplete) {
                // Still being written under its new name: it becomes a new file that is reported
                // when its writer closes it, as if it had been created there.
                incomplete_.insert(key);
                return;
            }
            DecodedEvent renamed = MakeDecoded(DecodedKind::Renamed, from.wd, from.name, from.isDir || isDir);
            renamed.newWd = event.wd;
            renamed.newName = event.name;
            out.push_back(std::move(renamed));
            return;
        }
        FlushMovesOf(event.wd, event.name, out);
        incomplete_.erase(key);
        out.push_back(MakeDecoded(DecodedKind::Added, event.wd, event.name, isDir));
        return;
    }
    FlushMovesOf(event.wd, event.name, out);
    if (mask & IN_MOVED_FROM) {
        const bool wasIncomplete = incomplete_.erase(key) > 0;
        moves_[event.cookie] = PendingMove{event.wd, event.name, isDir, wasIncomplete, now};
        return;
    }
    if (mask & IN_CREATE) {
        if (isDir || event.arrivedComplete) {
            incomplete_.erase(key);
            out.push_back(MakeDecoded(DecodedKind::Added, event.wd, event.name, isDir));
        } else {
            incomplete_.insert(key);
        }
        return;
    }
    if (mask & IN_CLOSE_WRITE) {
        const bool created = incomplete_.erase(key) > 0;
        out.push_back(
            MakeDecoded(created ? DecodedKind::Added : DecodedKind::Modified, event.wd, event.name));
        return;
    }
    if (mask & IN_DELETE) {
        incomplete_.erase(key);
        out.push_back(MakeDecoded(DecodedKind::Removed, event.wd, event.name, isDir));
        return;
    }
}

void InotifyDecoder::Expire(Clock::time_point now, std::vector<DecodedEvent>& out) {
    for (auto it = moves_.begin(); it != moves_.end();) {
        if (now - it->second.since >= moveWait_) {
            // A file moved out while still being written was never reported; its removal is
            // still worth saying, the consumer simply finds nothing to drop.
            out.push_back(
                MakeDecoded(DecodedKind::Removed, it->second.wd, it->second.name, it->second.isDir));
            it = moves_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<InotifyDecoder::Clock::time_point> InotifyDecoder::NextDeadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [cookie, move] : moves_) {
        const auto due = move.since + moveWait_;
        if (!earliest || due < *earliest) {
            earliest = due;
        }
    }
    return earliest;
}

void InotifyDecoder::ForgetWatch(int wd) {
    auto it = incomplete_.lower_bound({wd, std::string()});
    while (it != incomplete_.end() && it->first == wd) {
        it = incomplete_.erase(it);
    }
}

}  // namespace harrowdale
