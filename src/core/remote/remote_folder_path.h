#pragma once

// Path rules of the remote folder picker. Remote paths are UTF-8; "/" and the backslash are
// ASCII and never part of a longer UTF-8 sequence, so working on bytes is working on characters.

#include <string>
#include <string_view>

namespace harrowdale {

// The folder above `path`: "" stays "", "/" and a lone backslash give "/", "/abc" gives "/", and
// "/a/b" as well as "/a/b/" give "/a". A path without a name after a separator is returned as it is.
std::string ParentFolder(std::string_view path);

// `name` inside `folder`: the name alone when the folder is empty, else the folder, a "/" unless
// it already ends in "/" or a backslash, and the name.
std::string JoinFolder(std::string_view folder, std::string_view name);

// What the picker hands back for the text of its folder field while `currentFolder` is open:
// a text holding "/" or a backslash is a path of its own and taken as it is; anything else is a
// name inside the current folder (an empty text gives the current folder with a "/" after it).
std::string ChosenFolder(std::string_view currentFolder, std::string_view typed);

}  // namespace harrowdale
