#pragma once

// The task options shared by `project add-task` and `project edit-task`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.h"
#include "project/task.h"

namespace harrowdale::cli {

// Only the options given on the command line; everything else of the task stays as it is.
struct TaskEdits {
    std::optional<std::string> name;
    std::optional<std::string> source;
    std::optional<bool> subfolders;
    std::optional<std::string> account;
    std::optional<std::string> remote;
    std::optional<std::string> include;
    std::optional<std::string> exclude;
    std::optional<int32_t> reduceImages;
    std::optional<std::array<int32_t, 2>> limits;
    std::optional<std::array<int32_t, 5>> groups;  // webPages, images, scripts, multimedia, documents
    std::optional<bool> gitignore;
    std::optional<ServerPermissions> permissions;  // its execScripts is not used: see execScripts
    std::optional<bool> execScripts;
    std::optional<bool> mirrorDeletes;

    void ApplyTo(Task& task) const;
};

inline constexpr char kTaskOptionsUsage[] =
    "[--name S] [--source DIR] [--subfolders|--no-subfolders] [--account S] [--remote S] [--include S] "
    "[--exclude S] [--reduce-images WxH|none] [--groups web,images,scripts,multimedia,documents|none] "
    "[--gitignore on|off] [--permissions default|keep|FILES,FOLDERS] [--exec-scripts on|off] "
    "[--mirror-deletes on|off]";

// Parses options (each "--opt VALUE" or "--opt=VALUE"); the error says what was wrong.
Expected<TaskEdits, std::string> ParseTaskOptions(const std::vector<std::string>& options);

}  // namespace harrowdale::cli
