#pragma once

// Remote directory handling for uploads: the pure path rules, and the walk that makes a
// directory current on a connection, creating the levels that are missing.

#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "platform/expected.h"

namespace harrowdale {

class RemoteConnection;

// Canonical form of a remote directory: exactly one trailing "/" (a bare "//" is kept, since some
// servers give it a meaning). White space stays: it is part of the names. Empty stays empty.
std::string NormalizeRemoteDirectory(const std::string& text);

// The absolute remote path of a file: an absolute path (starting with "/") is taken
// as it is; anything else is relative to the login directory of the connection that uploads it.
// Empty when the path is relative and the login directory is unknown.
std::string ResolveRemotePath(const std::string& loginDirectory, const std::string& remoteFilePath);

// The directory part of a full remote file path: "/" for a file in the root, the whole text when
// it has no separator.
std::string RemoteDirectoryOf(const std::string& fullPath);

// The levels to walk, shortest first: "/a/b/" gives "/a", "/a/b", "/a/b/".
std::vector<std::string> RemoteDirectoryLevels(const std::string& normalizedDirectory);

// The path the file is stored under: the resolved path, or, when the login directory is unknown,
// the job's relative path as it is, so that the server puts it below the login directory (the
// connection must not have left that directory: see EnsureParentDirectory).
std::string RemotePutTarget(const std::string& loginDirectory, const std::string& remoteFilePath);

// The folders a relative file path needs, shortest first: "a/b/c.txt" gives "a" and "a/b".
std::vector<std::string> RelativeDirectoryLevels(const std::string& relativeFilePath);

// Makes the directory current on the connection, creating each missing level of an absolute path.
// A relative directory is taken to exist. Fails with the reason when a missing level could not be
// created or the connection broke. made, when given, gets each folder this call created.
Expected<void, InternetError> EnsureRemoteDirectory(RemoteConnection& connection,
                                                    const std::string& directory,
                                                    std::vector<std::string>* made = nullptr);

// Makes the directory that is to hold the file current, creating it when needed. A relative path
// whose login directory is unknown is the exception: its folders are created below the current
// directory, which is left where it is, so the connection must still be in its login directory.
Expected<void, InternetError> EnsureParentDirectory(const std::string& loginDirectory,
                                                    RemoteConnection& connection,
                                                    const std::string& remoteFilePath,
                                                    std::vector<std::string>* made = nullptr);

}  // namespace harrowdale
