#include "upload/remote_path.h"

#include <algorithm>

#include "connection/remote_connection.h"

namespace harrowdale {
namespace {

// On this platform a backslash is part of a file name (a local file a\b.html is uploaded as
// a\b.html); the Windows-style folders a user may type are given "/" before a job is queued.
bool IsSeparator(char c) {
    return c == '/';
}

}  // namespace

std::string NormalizeRemoteDirectory(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // White space is part of the names: the folders made must be the ones the file is stored in
    // ("a /x.html" is stored in "a ", so "a " is made). A typed folder loses its edge spaces
    // before it becomes part of a path (TaskRemoteFolder).
    std::string result = text;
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
    if (remoteFilePath.empty() || IsSeparator(remoteFilePath.front()) || loginDirectory.empty()) {
        return remoteFilePath;
    }
    return ResolveRemotePath(loginDirectory, remoteFilePath);
}

std::vector<std::string> RelativeDirectoryLevels(const std::string& relativeFilePath) {
    std::vector<std::string> levels;
    for (std::size_t i = relativeFilePath.find('/'); i != std::string::npos;
         i = relativeFilePath.find('/', i + 1)) {
        // "a//b" has no level between the two separators.
        if (i > 0 && !IsSeparator(relativeFilePath[i - 1])) {
            levels.push_back(relativeFilePath.substr(0, i));
        }
    }
    return levels;
}

Expected<void, InternetError> EnsureRemoteDirectory(RemoteConnection& connection,
                                                    const std::string& directory,
                                                    std::vector<std::string>* made) {
    const std::string d = NormalizeRemoteDirectory(directory);
    auto current = connection.CurrentDirectory();
    if (current && NormalizeRemoteDirectory(*current) == d) {
        return {};
    }
    auto entered = connection.SetCurrentDirectory(d);
    if (entered) {
        return {};
    }
    // Only a refusal says the directory may be missing; a broken connection says nothing about it.
    if (entered.error().kind != InternetErrorKind::Refused) {
        return entered;
    }
    if (d.empty() || !IsSeparator(d.front())) {
        return {};
    }
    for (const std::string& level : RemoteDirectoryLevels(d)) {
        auto step = connection.SetCurrentDirectory(level);
        if (step) {
            continue;
        }
        if (step.error().kind != InternetErrorKind::Refused) {
            return step;
        }
        auto created = connection.CreateDirectory(level);
        if (!created) {
            // Another connection of the account may have made it a moment ago: then it can be
            // entered now.
            if (created.error().kind == InternetErrorKind::Refused && connection.SetCurrentDirectory(level)) {
                continue;
            }
            return created;
        }
        if (made != nullptr) {
            made->push_back(level);
        }
        (void)connection.SetCurrentDirectory(level);
    }
    return {};
}

Expected<void, InternetError> EnsureParentDirectory(const std::string& loginDirectory,
                                                    RemoteConnection& connection,
                                                    const std::string& remoteFilePath,
                                                    std::vector<std::string>* made) {
    const std::string full = ResolveRemotePath(loginDirectory, remoteFilePath);
    if (full.empty() && !remoteFilePath.empty()) {
        // The server would not say where the login put us, so the path stays relative to that
        // place: its folders are made from there without leaving it. A folder that exists
        // already is refused like one that cannot be made; the upload says which it was.
        for (const std::string& level : RelativeDirectoryLevels(remoteFilePath)) {
            auto created = connection.CreateDirectory(level);
            if (!created && created.error().kind != InternetErrorKind::Refused) {
                return created;
            }
            if (created && made != nullptr) {
                made->push_back(level);
            }
        }
        return {};
    }
    return EnsureRemoteDirectory(connection, NormalizeRemoteDirectory(RemoteDirectoryOf(full)), made);
}

}  // namespace harrowdale
