/*
 * Turns a listing entry into a mark, decides whether a later entry differs from that mark, and
 * makes the name under which a differing copy is kept. A different size settles the comparison;
 * with equal sizes the times decide, and where they cannot be compared the file counts as
 * unchanged. Nothing here talks to the server or keeps state between calls.
 */
#include "upload/server_mark.h"

#include <cstdlib>
#include <ctime>

namespace harrowdale {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

bool IsClock(ListedTime kind) {
    return kind == ListedTime::kMinute || kind == ListedTime::kDay;
}

// Integer division rounds toward zero, so negative times are shifted to round down: -1 falls on
// day -1, not day 0.
int64_t DayOf(int64_t time) {
    return time >= 0 ? time / kDay : (time - kDay + 1) / kDay;
}

bool SameClockTime(const ServerMark& left, const RemoteEntry& now) {
    if (left.kind == ListedTime::kMinute && now.modifiedKind == ListedTime::kMinute) {
        // In either direction, 10:00 against 11:00 is the same time (3600 s apart), while 10:00
        // against 10:01 is a change.
        const int64_t shift = std::llabs(now.modified - left.time);
        return shift == 0 || shift == kHour;
    }
    // One of them to the day only: a zone that moved may put the same moment on the next day.
    return std::llabs(DayOf(now.modified) - DayOf(left.time)) <= 1;
}

}  // namespace

ServerMark MarkOf(const RemoteEntry& entry) {
    ServerMark mark;
    mark.size = static_cast<int64_t>(entry.size);
    // Otherwise time and kind keep their defaults, and ChangedSince can go by the size alone.
    if (entry.modified >= 0 && entry.modifiedKind != ListedTime::kNone) {
        mark.time = entry.modified;
        mark.kind = entry.modifiedKind;
    }
    return mark;
}

bool ChangedSince(const ServerMark& left, const RemoteEntry& now) {
    if (!left.Known() || now.isDirectory) {
        return false;
    }
    if (static_cast<int64_t>(now.size) != left.size) {
        return true;
    }
    if (left.time < 0 || now.modified < 0 || left.kind == ListedTime::kNone ||
        now.modifiedKind == ListedTime::kNone) {
        return false;
    }
    if (left.kind == ListedTime::kExact && now.modifiedKind == ListedTime::kExact) {
        return now.modified != left.time;
    }
    if (IsClock(left.kind) && IsClock(now.modifiedKind)) {
        return !SameClockTime(left, now);
    }
    return false;
}

std::string KeptName(const std::string& name, const ServerMark& when, int64_t fallback,
                     const std::vector<RemoteEntry>& taken) {
    std::tm parts{};
    // gmtime_r applies no zone, so a clock time keeps the digits the server listed; exact times
    // and the fallback are converted to local time.
    if (when.time >= 0 && IsClock(when.kind)) {
        const std::time_t time = static_cast<std::time_t>(when.time);
        ::gmtime_r(&time, &parts);
    } else {
        const std::time_t time = static_cast<std::time_t>(when.time >= 0 ? when.time : fallback);
        ::localtime_r(&time, &parts);
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
    // A leading dot starts a hidden name, not an extension.
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".htaccess" has its last dot at 0 and stays whole,
    // with the stamp at its end.
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? name.substr(0, dot) : name;
    const std::string tail = extension ? name.substr(dot) : std::string();
    auto isTaken = [&](const std::string& candidate) {
        for (const RemoteEntry& entry : taken) {
            if (entry.name == candidate) {
                return true;
            }
        }
        return false;
    };
    std::string kept = stem + ".server-" + stamp + tail;
    for (int n = 2; isTaken(kept); ++n) {
        kept = stem + ".server-" + stamp + "-" + std::to_string(n) + tail;
    }
    return kept;
}

}  // namespace harrowdale
