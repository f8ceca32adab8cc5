#pragma once

// Which mode an upload asks the server to give a file, or a folder it made on the way.

#include <cstdint>
#include <optional>
#include <string>

#include "project/task.h"

namespace harrowdale {

// True for a file of the Scripts group (by its name) or one that starts with "#!".
bool IsScriptFile(const std::string& localName, const std::string& localFile);

// The mode for an uploaded file; none when the server's own is to stay and nothing is sent.
// localName: the name the file was queued under; localFile: the file read (a link's target).
std::optional<uint32_t> UploadedFileMode(const ServerPermissions& permissions, const std::string& localName,
                                         const std::string& localFile);

// The mode for a folder made on the way; localFolder is the folder here that it stands for.
std::optional<uint32_t> MadeFolderMode(const ServerPermissions& permissions, const std::string& localFolder);

// The local folder a remote folder made for remoteFile stands for: as many levels above
// localFile's folder as madeFolder is above remoteFile's. A folder above the watched one (the
// remote folder itself was missing) stands for the watched folder.
std::string LocalFolderFor(const std::string& localFile, const std::string& remoteFile,
                           const std::string& madeFolder, const std::string& watchedFolder);

}  // namespace harrowdale
