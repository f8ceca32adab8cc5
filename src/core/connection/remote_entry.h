#pragma once

#include <cstdint>
#include <string>

namespace harrowdale {

// One entry of a server folder's listing, whichever protocol listed it.
struct RemoteEntry {
    std::string name;
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t modified = -1;  // seconds since the epoch, UTC; -1 when the listing did not say
};

}  // namespace harrowdale
