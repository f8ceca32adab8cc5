/*
 * Turns the argument list of a task command into a set of optional edits and writes those edits
 * onto a task. ParseTaskOptions walks the arguments once, splits each into name and value, and
 * either stores the text or passes it to a small converter that rejects bad input. The first error
 * ends parsing, so a caller gets a complete TaskEdits or a message. ApplyTo runs afterwards and
 * assigns just the fields that hold a value.
 */
#include "cli/project_task_options.h"

#include <charconv>
#include <string_view>

#include "project/task_options.h"

namespace harrowdale::cli {
namespace {

// The position of a name is its index in the flags array, and ApplyTo reads that array by
// position, so a reordering here must be matched there.
constexpr std::array<std::string_view, 5> kGroupNames = {"web", "images", "scripts", "multimedia",
                                                         "documents"};

// The whole text must be one number from 1 up to the int32_t maximum: "0", "-5", "+5", "80px", an
// empty text and an overflowing number all give nullopt.
std::optional<int32_t> PositiveInt(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The list replaces the whole selection: "web,scripts" gives {1, 0, 1, 0, 0}, which turns the
// other three groups off. A repeated word is harmless, but an empty one, as in "web,", is an
// unknown group, and "none" is accepted only on its own.
Expected<std::array<int32_t, 5>, std::string> ParseGroups(std::string_view list) {
    std::array<int32_t, 5> flags{};
    if (list == "none") {
        return flags;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view word =
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        bool known = false;
        for (std::size_t i = 0; i < kGroupNames.size(); ++i) {
            if (word == kGroupNames[i]) {
                flags[i] = 1;
                known = true;
            }
        }
        if (!known) {
            return MakeUnexpected("unknown group '" + std::string(word) +
                                  "' (use web, images, scripts, multimedia, documents or none)");
        }
        if (comma == std::string_view::npos) {
            return flags;
        }
        start = comma + 1;
    }
}

std::optional<bool> OnOff(std::string_view text) {
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

void TaskEdits::ApplyTo(Task& task) const {
    if (name) {
        task.name = *name;
    }
    if (source) {
        task.source.path = *source;
    }
    if (subfolders) {
        task.source.includeSubfolders = *subfolders;
    }
    if (account) {
        task.account = *account;
    }
    if (remote) {
        task.remoteFolder = *remote;
    }
    if (include) {
        task.includePatterns = *include;
    }
    if (exclude) {
        task.excludePatterns = *exclude;
    }
    if (reduceImages) {
        task.reduceImages = *reduceImages;
    }
    // Limits are present only when a size was given, so turning reduction off with "none" alone
    // leaves the task's stored width and height as they were.
    if (limits) {
        task.maxWidth = (*limits)[0];
        task.maxHeight = (*limits)[1];
    }
    if (groups) {
        task.webPages = (*groups)[0];
        task.images = (*groups)[1];
        task.scripts = (*groups)[2];
        task.multimedia = (*groups)[3];
        task.documents = (*groups)[4];
    }
    if (gitignore) {
        task.options.honourGitignore = *gitignore;
    }
    // Copied field by field because assigning the whole struct would also overwrite the task's
    // execScripts, which has its own option below.
    if (permissions) {
        task.options.permissions.rule = permissions->rule;
        task.options.permissions.fileMode = permissions->fileMode;
        task.options.permissions.folderMode = permissions->folderMode;
    }
    if (execScripts) {
        task.options.permissions.execScripts = *execScripts;
    }
    if (mirrorDeletes) {
        task.options.mirrorDeletes = *mirrorDeletes;
    }
}

Expected<TaskEdits, std::string> ParseTaskOptions(const std::vector<std::string>& options) {
    TaskEdits edits;
    for (std::size_t i = 0; i < options.size(); ++i) {
        std::string option = options[i];
        if (option == "--subfolders" || option == "--no-subfolders") {
            edits.subfolders = option == "--subfolders";
            continue;
        }
        std::optional<std::string> value;
        // Only the first equals sign splits, so "--name=a=b" yields the value "a=b". "--name="
        // yields an empty value that still counts as given, so the next argument is not consumed.
        if (const std::size_t equals = option.find('=');
            option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        // Stays null for the options whose value needs converting; the chain after the value is
        // fetched relies on that to tell the two kinds apart.
        std::optional<std::string>* text = nullptr;
        if (option == "--name") {
            text = &edits.name;
        } else if (option == "--source") {
            text = &edits.source;
        } else if (option == "--account") {
            text = &edits.account;
        } else if (option == "--remote") {
            text = &edits.remote;
        } else if (option == "--include") {
            text = &edits.include;
        } else if (option == "--exclude") {
            text = &edits.exclude;
        } else if (option != "--reduce-images" && option != "--groups" && option != "--gitignore" &&
                   option != "--permissions" && option != "--exec-scripts" &&
                   option != "--mirror-deletes") {
            return MakeUnexpected("unknown option '" + options[i] + "'");
        }
        if (!value) {
            if (i + 1 == options.size()) {
                return MakeUnexpected(option + " needs a value");
            }
            // The following argument is taken whatever it looks like, even if it starts with
            // dashes.
            value = options[++i];
        }
        if (text != nullptr) {
            *text = *value;
        } else if (option == "--gitignore" || option == "--exec-scripts") {
            const auto on = OnOff(*value);
            if (!on) {
                return MakeUnexpected(option + " takes on or off");
            }
            (option == "--gitignore" ? edits.gitignore : edits.execScripts) = *on;
        } else if (option == "--mirror-deletes") {
            const auto on = OnOff(*value);
            if (!on) {
                return MakeUnexpected(option + " takes on or off");
            }
            edits.mirrorDeletes = *on;
        } else if (option == "--permissions") {
            auto permissions = ParsePermissions(*value);
            if (!permissions) {
                return MakeUnexpected(
                    std::string("--permissions takes default, keep, or the modes of files and "
                                "folders in octal (e.g. 644,755)"));
            }
            edits.permissions = *permissions;
        } else if (option == "--groups") {
            auto groups = ParseGroups(*value);
            if (!groups) {
                return MakeUnexpected(groups.error());
            }
            edits.groups = *groups;
        } else if (*value == "none") {
            edits.reduceImages = 0;
        } else {
            const std::size_t x = value->find('x');
            const auto width = PositiveInt(std::string_view(*value).substr(0, x));
            // For "800x600", x is 3 and the halves are "800" and "600". Without an 'x', x + 1
            // would wrap to 0 and "800" would pass as both width and height, hence the npos test.
            const auto height =
                x == std::string::npos ? std::nullopt : PositiveInt(std::string_view(*value).substr(x + 1));
            if (!width || !height) {
                return MakeUnexpected(
                    std::string("--reduce-images takes WIDTHxHEIGHT in pixels (e.g. 800x600) or none"));
            }
            edits.reduceImages = 1;
            edits.limits = std::array<int32_t, 2>{*width, *height};
        }
    }
    return edits;
}

}  // namespace harrowdale::cli
