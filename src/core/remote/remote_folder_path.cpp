#include "remote/remote_folder_path.h"

namespace harrowdale {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string ParentFolder(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    if (path == "/" || path == "\\") {
        return "/";
    }
    // The start of the last name: a character other than "/" right after a separator.
    for (std::size_t k = path.size() - 1; k >= 1; --k) {
        if (path[k] != '/' && IsSeparator(path[k - 1])) {
            // "/abc" keeps its leading separator; deeper paths lose the one before the name.
            return std::string(path.substr(0, k == 1 ? 1 : k - 1));
        }
    }
    return std::string(path);
}

std::string JoinFolder(std::string_view folder, std::string_view name) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::string joined(folder);
    if (!IsSeparator(joined.back())) {
        joined += '/';
    }
    joined += name;
    return joined;
}

std::string ChosenFolder(std::string_view currentFolder, std::string_view typed) {
    if (typed.find_first_of("/\\") != std::string_view::npos) {
        return std::string(typed);
    }
    return JoinFolder(currentFolder, typed);
}

}  // namespace harrowdale
