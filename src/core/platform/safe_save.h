#pragma once

// Replacing a file so that a crash, a full disk or a failed write never leaves it half written.

#include <string>
#include <string_view>

#include "platform/expected.h"

namespace harrowdale {

struct SaveFailure {
    int systemError = 0;
    std::string step;  // what failed, e.g. "cannot create a temporary file in /home/me"
};

// Writes bytes to a new file in path's folder, flushes it to disk and renames it over path. The old
// file's permission bits (and owner, where allowed) carry over; a new file gets newFileMode less the
// umask.
// A symbolic link at path is followed, so the link stays and its target is replaced. On failure the
// temporary file is removed and path is untouched.
Expected<void, SaveFailure> SaveFileSafely(const std::string& path, std::string_view bytes,
                                           unsigned newFileMode = 0666);

}  // namespace harrowdale
