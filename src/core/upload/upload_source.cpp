/*
 * Decides which file is opened by comparing two forms of the path: fully resolved, and merely
 * tidied as text. Equal forms mean no link was followed; otherwise the resolved path has to lie
 * below the resolved watched folder.
 */
#include "upload/upload_source.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace harrowdale {
namespace {

std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so free has to release it. A
    // resolved path is never empty, which lets the empty string stand for failure.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string LexicallyNormal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    // lexically_normal keeps a trailing slash and realpath does not; left in place, it would make
    // a plain path look like a link.
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

bool Inside(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return path.size() > 1 && path.front() == '/';
    }
    // The slash check keeps /srv/site2/a out of /srv/site, and the size check means the folder
    // itself does not count as inside.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

}  // namespace

Expected<std::string, std::string> UploadSource(const std::string& localPath,
                                                const std::string& watchedFolder) {
    const std::string real = RealPath(localPath);
    if (real.empty()) {
        return localPath;
    }
    if (real == LexicallyNormal(localPath)) {
        return real;  // no link on the way
    }
    if (watchedFolder.empty()) {
        return MakeUnexpected("Skipped link: " + localPath + " points to " + real +
                              ", and the folder it was found in is not known");
    }
    // The watched folder may itself be reached through a link (~/site -> /srv/site): what counts
    // is where both really are.
    std::string folder = RealPath(watchedFolder);
    if (folder.empty()) {
        folder = LexicallyNormal(watchedFolder);
    }
    if (!Inside(real, folder)) {
        return MakeUnexpected("Skipped link: " + localPath + " points to " + real +
                              ", outside the watched folder " + watchedFolder);
    }
    return real;
}

}  // namespace harrowdale
