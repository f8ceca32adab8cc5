#include "catchup/catchup_paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace harrowdale {
namespace {

// Each field length-prefixed, so no two different field lists hash the same bytes.
void AddField(std::string& bytes, const std::string& field) {
    bytes += std::to_string(field.size());
    bytes += ':';
    bytes += field;
}

// 64 bits of FNV-1a, mixed: plenty to tell a user's tasks apart, and no cryptographic library
// loaded (which would cost an idle program megabytes) for a file name.
std::string Hash16(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) {
        text[i] = kHex[hash & 15];
    }
    return text;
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
        return std::filesystem::absolute(projectPath, error).lexically_normal().string();
    }
    return canonical.string();
}

std::string CatchUpProjectPrefix(const std::string& canonicalProject) {
    std::string bytes;
    AddField(bytes, canonicalProject);
    return Hash16(bytes) + "-";
}

std::string CatchUpRecordName(const std::string& canonicalProject, const Task& task) {
    // The remote folder as the uploads use it: typed with backslashes or with "/", it is one place.
    std::string remote = task.remoteFolder;
    std::replace(remote.begin(), remote.end(), '\\', '/');
    std::string bytes;
    AddField(bytes, task.source.path);
    AddField(bytes, task.source.includeSubfolders ? "1" : "0");
    AddField(bytes, task.account);
    AddField(bytes, remote);
    AddField(bytes, task.includePatterns);
    AddField(bytes, task.excludePatterns);
    for (int32_t group : {task.webPages, task.images, task.scripts, task.multimedia, task.documents}) {
        AddField(bytes, group != 0 ? "1" : "0");
    }
    return CatchUpProjectPrefix(canonicalProject) + Hash16(bytes) + ".state";
}

}  // namespace harrowdale
