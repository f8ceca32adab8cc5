#pragma once

// Which file an upload reads. A symbolic link (the file itself, or a folder on its way) is
// followed only to a target inside the task's watched folder: a link to ~/.ssh/id_rsa dropped
// into a site folder must never put the key on a server. Decided when the upload starts, since
// the link may have changed after the change was seen.

#include <string>

#include "platform/expected.h"

namespace harrowdale {

// The resolved path to read (the same file, with every link followed), or the Activity line that
// says why the file is skipped. watchedFolder empty: no folder is known, and no link is
// followed. A path that cannot be resolved (gone, unreadable folder) is returned unchanged: the
// upload itself reports what is wrong with it.
Expected<std::string, std::string> UploadSource(const std::string& localPath,
                                                const std::string& watchedFolder);

}  // namespace harrowdale
