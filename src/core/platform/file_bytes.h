#pragma once

// Whole-file reads and private folders, shared by the stores that keep their files on disk.

#include <string>

namespace harrowdale {

// Appends what fd holds from its position to its end. 0, or the errno of the read that failed.
int ReadToEnd(int fd, std::string& bytes);

// Appends the whole file at path. 0, ENOENT for a missing file, or the errno of the step that failed.
int ReadFileBytes(const std::string& path, std::string& bytes);

// Creates the folder and its missing parents; folders made here are private to the user.
// 0, or the errno of the step that failed.
int MakePrivateFolders(const std::string& folder);

}  // namespace harrowdale
