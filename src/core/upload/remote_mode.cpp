/*
 * Picks the permission bits to request for an uploaded file or a remote folder made for it, from
 * the permission rule and, where that rule keeps local modes, from a fresh look at the disk. An
 * empty result means that no mode is requested, and a local path that cannot be examined ends the
 * same way. LocalFolderFor finds the local folder whose mode MadeFolderMode can then copy.
 */
#include "upload/remote_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "watch/file_filter.h"

namespace harrowdale {
namespace {

constexpr uint32_t kScriptMode = 0755;

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; stat
// follows links, so a link yields its target's mode.
std::optional<uint32_t> LocalMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(info.st_mode) & 07777u;
}

// Counts names, not slashes, so "/a/b", "a/b" and "/a//b/" all give 2.
std::size_t Levels(const std::string& path) {
    std::size_t levels = 0;
    bool inName = false;
    for (const char c : path) {
        if (c == '/') {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++levels;
        }
    }
    return levels;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

bool IsScriptFile(const std::string& localName, const std::string& localFile) {
    const std::size_t slash = localName.find_last_of('/');
    const std::string name = slash == std::string::npos ? localName : localName.substr(slash + 1);
    // The name is tried first, so a match needs no access to the file.
    if (MatchPatternList(name, ScriptGroupPatterns())) {
        return true;
    }
    // O_NONBLOCK: a FIFO is never waited on; it is no script anyway.
    const int fd = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    char start[2] = {};
    const ssize_t got = ::read(fd, start, sizeof start);
    ::close(fd);
    // An empty or one-byte file, or a failed read, gives got other than 2 and is no script.
    return got == 2 && start[0] == '#' && start[1] == '!';
}

std::optional<uint32_t> UploadedFileMode(const ServerPermissions& permissions, const std::string& localName,
                                         const std::string& localFile) {
    // Comes before the rule, so a script gets 0755 even under kServerDefault or kFixed.
    if (permissions.execScripts && IsScriptFile(localName, localFile)) {
        return kScriptMode;
    }
    switch (permissions.rule) {
        case PermissionRule::kServerDefault:
            return std::nullopt;
        case PermissionRule::kKeepLocal:
            return LocalMode(localFile);
        case PermissionRule::kFixed:
            return permissions.fileMode & 07777u;
    }
    return std::nullopt;
}

std::optional<uint32_t> MadeFolderMode(const ServerPermissions& permissions, const std::string& localFolder) {
    switch (permissions.rule) {
        case PermissionRule::kServerDefault:
            return std::nullopt;
        case PermissionRule::kKeepLocal:
            return LocalMode(localFolder);
        case PermissionRule::kFixed:
            return permissions.folderMode & 07777u;
    }
    return std::nullopt;
}

std::string LocalFolderFor(const std::string& localFile, const std::string& remoteFile,
                           const std::string& madeFolder, const std::string& watchedFolder) {
    const std::size_t fileLevels = Levels(remoteFile);
    const std::size_t madeLevels = Levels(madeFolder);
    const std::string watched = Trimmed(watchedFolder);
    if (fileLevels == 0 || madeLevels >= fileLevels) {
        return watched;
    }
    std::string local = ParentOf(localFile);
    // For /pub/a/b/x.html and made folder /pub/a the levels are 4 and 2, so one step up turns
    // /w/a/b into /w/a.
    for (std::size_t up = fileLevels - 1 - madeLevels; up > 0; --up) {
        local = ParentOf(local);
    }
    // Only a folder inside the watched one (or the watched one itself) stands for a remote one.
    if (watched.empty() || local.size() < watched.size() || local.compare(0, watched.size(), watched) != 0 ||
        (local.size() > watched.size() && local[watched.size()] != '/' && watched != "/")) {
        return watched;
    }
    return local;
}

}  // namespace harrowdale
