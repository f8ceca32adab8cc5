/*
 * Finds a folder for temporary files and creates the directories of a path. GetTempFolder prefers
 * TMPDIR, or /tmp when that is unset or empty, and turns to the user's data folder only when the
 * value is too long for a path. The folders it hands out end in "/", which CreateDirectoryPath
 * needs in order to reach the last component.
 */
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "image/reduce_image.h"

namespace harrowdale {
namespace {

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

// $XDG_DATA_HOME, or ~/.local/share; a relative value is invalid by the XDG rules and ignored.
std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return WithSlash(home) + ".local/share";
}

}  // namespace

bool GetTempFolder(const std::string& subfolder, std::string& outFolder) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    // A value that cannot be a path at all counts as no temporary folder.
    if (folder.size() < PATH_MAX) {
        outFolder = WithSlash(folder);
        CreateDirectoryPath(outFolder);
        return true;
    }
    if (subfolder.empty()) {
        return false;
    }
    std::string base = DataHome();
    if (base.empty()) {
        return false;
    }
    outFolder = WithSlash(WithSlash(base) + subfolder);
    return CreateDirectoryPath(outFolder);
}

// Tries one prefix per slash: "/tmp/a//b" gives /tmp and /tmp/a, skips the empty part between the
// two slashes, and leaves b alone.
bool CreateDirectoryPath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::size_t start = path[0] == '/' ? 1 : 0;
    for (std::size_t slash = path.find('/', start); slash != std::string::npos;
         slash = path.find('/', start)) {
        if (slash > start) {
            std::string prefix = path.substr(0, slash);
            // An entry that already exists is no failure, so repeated calls succeed. The umask
            // narrows the mode.
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
        start = slash + 1;
    }
    return true;
}

}  // namespace harrowdale
