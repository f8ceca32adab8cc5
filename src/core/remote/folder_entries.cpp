/*
 * Reduces a server listing to the sorted names of its directories, and recognises the two dot
 * names.
 */
#include "remote/folder_entries.h"

#include <algorithm>

#include "servers/account.h"  // Utf16NameOrder

namespace harrowdale {

std::vector<std::string> FolderEntries(const std::vector<RemoteEntry>& listing) {
    std::vector<std::string> names;
    for (const RemoteEntry& entry : listing) {
        if (entry.isDirectory && !entry.name.empty() && entry.name.find('/') == std::string::npos) {
            names.push_back(entry.name);
        }
    }
    // Duplicates are kept, and names that compare equal stay in listing order.
    std::stable_sort(names.begin(), names.end(), Utf16NameOrder{});
    return names;
}

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}

}  // namespace harrowdale
