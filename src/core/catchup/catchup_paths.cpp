/*
 * Turns the environment, a project's path and a task's settings into the folder and name of a
 * record. CanonicalProjectPath gives the path that feeds both the prefix shared by one project's
 * records and the full name. Equal inputs give equal names, which is how a record is found again.
 */
#include "catchup/catchup_paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "platform/short_hash.h"

namespace harrowdale {
namespace {

// Each field length-prefixed, so no two different field lists hash the same bytes.
void AddField(std::string& bytes, const std::string& field) {
    // The fields "ab", "c" give "2:ab1:c", while "a", "bc" give "1:a2:bc".
    bytes += std::to_string(field.size());
    bytes += ':';
    bytes += field;
}

}  // namespace

std::string CatchUpStateFolder() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/harrowdale";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/harrowdale";
    }
    return {};
}

std::string CanonicalProjectPath(const std::string& projectPath) {
    if (projectPath.empty()) {
        return {};
    }
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(projectPath, error);
    if (error) {
        // Links stay unresolved here: the path is only made absolute from the current folder and
        // tidied, and comes out empty if even that fails.
        return std::filesystem::absolute(projectPath, error).lexically_normal().string();
    }
    return canonical.string();
}

std::string CatchUpProjectPrefix(const std::string& canonicalProject) {
    std::string bytes;
    AddField(bytes, canonicalProject);
    return ShortHash(bytes) + "-";
}

std::string CatchUpRecordName(const std::string& canonicalProject, const Task& task) {
    // The remote folder as the uploads use it: typed with backslashes or with "/", it is one place.
    std::string remote = task.remoteFolder;
    std::replace(remote.begin(), remote.end(), '\\', '/');
    std::string bytes;
    // The order and form of these fields decide the name; altering either would leave existing
    // records unfound.
    AddField(bytes, task.source.path);
    AddField(bytes, task.source.includeSubfolders ? "1" : "0");
    AddField(bytes, task.account);
    AddField(bytes, remote);
    AddField(bytes, task.includePatterns);
    AddField(bytes, task.excludePatterns);
    // Any nonzero group counts as on, so 1 and 2 lead to the same name.
    for (int32_t group : {task.webPages, task.images, task.scripts, task.multimedia, task.documents}) {
        AddField(bytes, group != 0 ? "1" : "0");
    }
    return CatchUpProjectPrefix(canonicalProject) + ShortHash(bytes) + ".state";
}

}  // namespace harrowdale
