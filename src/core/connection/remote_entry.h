#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

// What a listed time is, which says what it can be compared with. A LIST line shows the server's
// own clock in a zone it does not name, to the minute for a recent file and to the day for an
// older one; MLSD and SFTP give the time itself.
enum class ListedTime : uint8_t {
    kNone = 0,
    kExact = 1,   // seconds since the epoch, UTC
    kMinute = 2,  // the server's clock, read as if UTC, to the minute
    kDay = 3,     // the server's calendar day, at midnight read as if UTC
};

// One entry of a server folder's listing, whichever protocol listed it.
struct RemoteEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t modified = -1;  // seconds since the epoch, UTC; -1 when the listing did not say
    ListedTime modifiedKind = ListedTime::kNone;
};

}  // namespace harrowdale
