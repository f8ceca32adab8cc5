#include "upload/remote_path.h"

#include <algorithm>

#include "ftp/ftp_client.h"

namespace harrowdale {
namespace {

// On this platform a backslash is part of a file name (a local file a\b.html is uploaded as
// a\b.html); the Windows-style folders a user may type are given "/" before a job is queued.
bool IsSeparator(char c) {
    return c == '/';
}

bool IsEdgeSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string NormalizeRemoteDirectory(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    std::string result = text;
    std::size_t first = 0;
    while (first < result.size() && IsEdgeSpace(result[first])) {
        ++first;
    }
    std::size_t last = result.size();
    while (last > first && IsEdgeSpace(result[last - 1])) {
        --last;
    }
    result = result.substr(first, last - first);
    // Two characters are kept so that "//" survives: it is not the same directory as "/" everywhere.
    while (result.size() > 2 && result.back() == '/') {
        result.pop_back();
    }
    if (result.empty()) {
        return "/";
    }
    if (result.back() != '/') {
        result.push_back('/');
    }
    return result;
}

std::string ResolveRemotePath(const std::string& loginDirectory, const std::string& remoteFilePath) {
    if (!remoteFilePath.empty() && IsSeparator(remoteFilePath.front())) {
        return remoteFilePath;
    }
    if (loginDirectory.empty()) {
        return {};
    }
    std::string full = loginDirectory;
    if (!IsSeparator(full.back())) {
        full.push_back('/');
    }
    return full + remoteFilePath;
}

std::string RemoteDirectoryOf(const std::string& fullPath) {
    std::size_t cut = fullPath.find_last_of('/');
    if (cut == std::string::npos) {
        return fullPath;
    }
    if (cut == 0) {
        return "/";
    }
    return fullPath.substr(0, cut);
}

std::vector<std::string> RemoteDirectoryLevels(const std::string& normalizedDirectory) {
    std::vector<std::string> levels;
    const std::string& d = normalizedDirectory;
    for (std::size_t i = d.find('/'); i != std::string::npos; i = d.find('/', i + 1)) {
        std::size_t next = d.find('/', i + 1);
        levels.push_back(next == std::string::npos ? d : d.substr(0, next));
    }
    return levels;
}

std::string RemotePutTarget(const std::string& loginDirectory, const std::string& remoteFilePath) {
    std::string target = remoteFilePath;
    if (target.empty() || target.front() == '/') {
        return target;
    }
    if (!loginDirectory.empty()) {
        return ResolveRemotePath(loginDirectory, target);
    }
    return "/" + target;
}

bool EnsureRemoteDirectory(FtpConnection& connection, const std::string& directory) {
    const std::string d = NormalizeRemoteDirectory(directory);
    auto current = connection.CurrentDirectory();
    if (current && NormalizeRemoteDirectory(*current) == d) {
        return true;
    }
    if (connection.SetCurrentDirectory(d)) {
        return true;
    }
    if (d.empty() || !IsSeparator(d.front())) {
        return true;
    }
    for (const std::string& level : RemoteDirectoryLevels(d)) {
        if (connection.SetCurrentDirectory(level)) {
            continue;
        }
        if (!connection.CreateDirectory(level)) {
            return false;
        }
        (void)connection.SetCurrentDirectory(level);
    }
    return true;
}

bool EnsureParentDirectory(const std::string& loginDirectory, FtpConnection& connection,
                           const std::string& remoteFilePath) {
    const std::string full = ResolveRemotePath(loginDirectory, remoteFilePath);
    return EnsureRemoteDirectory(connection, NormalizeRemoteDirectory(RemoteDirectoryOf(full)));
}

}  // namespace harrowdale
