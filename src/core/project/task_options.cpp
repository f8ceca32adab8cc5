/*
 * Converts a task's options to name/value texts and back. Encoding leaves out what equals the
 * default, and decoding starts from defaults, so a missing entry and a default value mean the
 * same. Permissions are split over two entries: one text for the rule and modes, and a separate
 * flag for execScripts, which that text does not carry.
 */
#include "project/task_options.h"

#include <charconv>

namespace harrowdale {
namespace {

// These names are stored in project files; after a rename, entries under the old name would decode
// as unknown.
constexpr std::string_view kMirrorDeletes = "mirror_deletes";
constexpr std::string_view kGitignore = "gitignore";
constexpr std::string_view kPermissions = "permissions";
constexpr std::string_view kExecScripts = "exec_scripts";

// Strict on purpose of keeping data: "true" or "01" yields nothing, and the caller then stores the
// entry unread.
std::optional<bool> ReadFlag(const std::string& value) {
    if (value == "1") {
        return true;
    }
    if (value == "0") {
        return false;
    }
    return std::nullopt;
}

// Takes one to four octal digits. from_chars stops at the first character that does not fit, so
// the end is compared as well: "64x" parses as 64 but is refused.
std::optional<uint32_t> ReadMode(std::string_view text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    uint32_t mode = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    if (error != std::errc() || end != text.data() + text.size() || mode > 07777) {
        return std::nullopt;
    }
    return mode;
}

// Pads to three digits, so 0644 gives "644" and 7 gives "007".
std::string ModeText(uint32_t mode) {
    char buffer[8];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, mode, 8);
    (void)error;
    std::string text(buffer, end);
    while (text.size() < 3) {
        text.insert(text.begin(), '0');
    }
    return text;
}

}  // namespace

OptionEntries EncodeTaskOptions(const TaskOptions& options) {
    OptionEntries entries;
    const TaskOptions defaults;
    if (options.mirrorDeletes != defaults.mirrorDeletes) {
        entries.emplace_back(kMirrorDeletes, options.mirrorDeletes ? "1" : "0");
    }
    if (options.honourGitignore != defaults.honourGitignore) {
        entries.emplace_back(kGitignore, options.honourGitignore ? "1" : "0");
    }
    // With the flag neutralised, a task that changes only execScripts writes no permissions entry.
    ServerPermissions withoutExec = options.permissions;
    withoutExec.execScripts = defaults.permissions.execScripts;
    if (withoutExec != defaults.permissions) {
        entries.emplace_back(kPermissions, PermissionsText(options.permissions));
    }
    if (options.permissions.execScripts != defaults.permissions.execScripts) {
        entries.emplace_back(kExecScripts, options.permissions.execScripts ? "1" : "0");
    }
    entries.insert(entries.end(), options.unknown.begin(), options.unknown.end());
    return entries;
}

// Entries apply in order, so the last readable one of a name wins. A value such as "2" for
// mirror_deletes leaves the flag alone and goes to unknown.
TaskOptions DecodeTaskOptions(const OptionEntries& entries) {
    TaskOptions options;
    for (const auto& [name, value] : entries) {
        bool read = false;
        if (name == kMirrorDeletes || name == kGitignore || name == kExecScripts) {
            if (auto flag = ReadFlag(value)) {
                read = true;
                if (name == kMirrorDeletes) {
                    options.mirrorDeletes = *flag;
                } else if (name == kGitignore) {
                    options.honourGitignore = *flag;
                } else {
                    options.permissions.execScripts = *flag;
                }
            }
        } else if (name == kPermissions) {
            // The permissions so far serve as the base, so an exec_scripts entry survives whether
            // it comes before or after this one.
            if (auto permissions = ParsePermissions(value, options.permissions)) {
                read = true;
                options.permissions = *permissions;
            }
        }
        if (!read) {
            options.unknown.emplace_back(name, value);
        }
    }
    return options;
}

std::string PermissionsText(const ServerPermissions& permissions) {
    switch (permissions.rule) {
        case PermissionRule::kServerDefault:
            return "default";
        case PermissionRule::kKeepLocal:
            return "keep";
        case PermissionRule::kFixed:
            break;
    }
    return ModeText(permissions.fileMode) + "," + ModeText(permissions.folderMode);
}

// The base is a copy, so a refused text changes nothing for the caller. "default" and "keep"
// replace only the rule and leave the base's modes.
std::optional<ServerPermissions> ParsePermissions(std::string_view text, ServerPermissions base) {
    if (text == "default") {
        base.rule = PermissionRule::kServerDefault;
        return base;
    }
    if (text == "keep") {
        base.rule = PermissionRule::kKeepLocal;
        return base;
    }
    // Splits at the first comma; in "644,755,700" the rest, "755,700", is too long for ReadMode,
    // and "644," fails on its empty half.
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    auto files = ReadMode(text.substr(0, comma));
    auto folders = ReadMode(text.substr(comma + 1));
    if (!files || !folders) {
        return std::nullopt;
    }
    base.rule = PermissionRule::kFixed;
    base.fileMode = *files;
    base.folderMode = *folders;
    return base;
}

}  // namespace harrowdale
