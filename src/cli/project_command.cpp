// harrowdale-cli project new|show|add-task|edit-task|remove-task|check: project files from a shell.

#include <sys/stat.h>

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "catchup/existing_files.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/project_task_options.h"
#include "cli/terminal_text.h"
#include "project/project_file.h"
#include "project/task_options.h"
#include "watch/dispatch_change.h"
#include "watch/file_filter.h"
#include "watch/ignore_files.h"

namespace harrowdale::cli {
namespace {

// These strings are initialised from top to bottom, so kUsage must stay below the six it joins.
// Each handler prints its own line on a usage error; the joined text is what the command is
// registered with.
const std::string kNewUsage = "project new FILE";
const std::string kShowUsage = "project show FILE [--json]";
const std::string kAddUsage = std::string("project add-task FILE ") + kTaskOptionsUsage;
const std::string kEditUsage = std::string("project edit-task FILE INDEX ") + kTaskOptionsUsage;
const std::string kRemoveUsage = "project remove-task FILE INDEX";
const std::string kCheckUsage = "project check FILE NAME";
const std::string kUsage = kNewUsage + "\n" + kShowUsage + "\n" + kAddUsage + "\n" + kEditUsage + "\n" +
                           kRemoveUsage + "\n" + kCheckUsage;

// The reader's own messages stand alone, exactly as the program shows them; file-system messages
// already name the file.
int ReportFileError(const ProjectFileError& error) {
    std::cerr << ForTerminal(error.message) << "\n";
    return kExitDataError;
}

// Fills list from the file. On failure the result is empty and status holds the exit code to
// return; on success status is left alone, so callers start it at kExitOk.
std::optional<ProjectReadInfo> Load(const std::string& path, WatchList& list, int& status) {
    auto read = ReadProjectFile(path, list);
    if (!read) {
        status = ReportFileError(read.error());
        return std::nullopt;
    }
    return *read;
}

int Save(const std::string& path, const WatchList& list) {
    auto saved = SaveProjectFile(path, list);
    if (!saved) {
        return ReportFileError(saved.error());
    }
    return kExitOk;
}

// The whole text must be a plain decimal number: "2" gives 2, while "", "-1", "2x" and a number
// too large for size_t give nothing. from_chars stops at the first character it cannot use, hence
// the comparison of end with the end of the text.
std::optional<std::size_t> ParseIndex(const std::string& text) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return index;
}

// Builds one JSON object by hand, so every string has to go through JsonQuoted. The group flags
// and reduceImages are written as the numbers they are stored as, while includeSubfolders becomes
// true or false.
std::string TaskJson(const Task& t) {
    return "{\"name\": " + JsonQuoted(t.name) + ", \"source\": {\"path\": " + JsonQuoted(t.source.path) +
           ", \"includeSubfolders\": " + (t.source.includeSubfolders ? "true" : "false") +
           "}, \"account\": " + JsonQuoted(t.account) + ", \"remoteFolder\": " + JsonQuoted(t.remoteFolder) +
           ", \"includePatterns\": " + JsonQuoted(t.includePatterns) +
           ", \"excludePatterns\": " + JsonQuoted(t.excludePatterns) +
           ", \"reduceImages\": " + std::to_string(t.reduceImages) +
           ", \"maxWidth\": " + std::to_string(t.maxWidth) +
           ", \"maxHeight\": " + std::to_string(t.maxHeight) +
           ", \"webPages\": " + std::to_string(t.webPages) + ", \"images\": " + std::to_string(t.images) +
           ", \"scripts\": " + std::to_string(t.scripts) +
           ", \"multimedia\": " + std::to_string(t.multimedia) +
           ", \"documents\": " + std::to_string(t.documents) +
           // Only when on, so the output of projects that do not use it stays as it was.
           (t.options.mirrorDeletes ? ", \"mirrorDeletes\": true" : "") + "}";
}

// Any flag other than 0 counts as on. With webPages and scripts set the result is "web,scripts";
// with all five at 0 it is "none".
std::string GroupWords(const Task& t) {
    const std::pair<int32_t, const char*> groups[] = {{t.webPages, "web"},
                                                      {t.images, "images"},
                                                      {t.scripts, "scripts"},
                                                      {t.multimedia, "multimedia"},
                                                      {t.documents, "documents"}};
    std::string words;
    for (const auto& [flag, word] : groups) {
        if (flag != 0) {
            if (!words.empty()) {
                words += ',';
            }
            words += word;
        }
    }
    return words.empty() ? "none" : words;
}

// The index printed first is the row, counted from 0, that edit-task and remove-task take.
void PrintTask(std::size_t index, const Task& t) {
    std::cout << index << ": " << ShownName(t.name) << "\n"
              << "   source:  " << ShownName(t.source.path)
              << (t.source.includeSubfolders ? " (with subfolders)" : "") << "\n"
              << "   account: " << ShownName(t.account) << "\n"
              << "   remote:  " << ShownName(t.remoteFolder) << "\n"
              << "   groups:  " << GroupWords(t) << "\n"
              << "   include: " << ShownName(t.includePatterns) << "\n"
              << "   exclude: " << ShownName(t.excludePatterns) << "\n"
              << "   images:  "
              << (t.reduceImages != 0
                      ? "reduced to " + std::to_string(t.maxWidth) + "x" + std::to_string(t.maxHeight)
                      : std::string("uploaded as they are"))
              << "\n";
    // Shown only when set, as the project file holds them only then.
    if (t.options.honourGitignore) {
        std::cout << "   ignore files: .harrowdaleignore and .gitignore\n";
    }
    const ServerPermissions& permissions = t.options.permissions;
    // Either setting is enough for the line: a task that leaves permissions to the server but has
    // execScripts on still shows it.
    if (permissions.rule != PermissionRule::kServerDefault || permissions.execScripts) {
        std::cout << "   permissions: " << PermissionsText(permissions)
                  << (permissions.execScripts ? ", scripts 755" : "") << "\n";
    }
    if (t.options.mirrorDeletes) {
        std::cout << "   deletes: mirrored on the server\n";
    }
}

int New(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError(kNewUsage);
    }
    WatchList empty;
    return Save(args[0], empty);
}

// --json may stand before or after FILE. Any other word counts as a file, so a mistyped option
// next to FILE makes two files and ends in the usage line.
int Show(const std::vector<std::string>& args) {
    bool json = false;
    std::vector<std::string> files;
    for (const auto& arg : args) {
        if (arg == "--json") {
            json = true;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        return UsageError(kShowUsage);
    }
    WatchList list;
    int status = kExitOk;
    const auto info = Load(files[0], list, status);
    if (!info) {
        return status;
    }
    // The lock is held to the end of the function because tasks is a reference into the list, not
    // a copy.
    auto lock = list.Lock();
    const auto& tasks = list.Tasks();
    if (json) {
        std::string out = "{\"version\": " + std::to_string(info->version) + ", \"tasks\": [";
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            out += (i == 0 ? "" : ", ") + TaskJson(tasks[i]);
        }
        std::cout << out << "]}\n";
        return kExitOk;
    }
    std::cout << "version " << info->version << ", " << tasks.size()
              << (tasks.size() == 1 ? " task" : " tasks") << "\n";
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        PrintTask(i, tasks[i]);
    }
    return kExitOk;
}

// Options are parsed before the project is read, so a wrong option ends the command without
// opening the file. The confirmation and the hint about existing files come only after a
// successful save.
int AddTask(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError(kAddUsage);
    }
    auto edits = ParseTaskOptions({args.begin() + 1, args.end()});
    if (!edits) {
        return UsageError(kAddUsage, edits.error());
    }
    WatchList list;
    int status = kExitOk;
    if (!Load(args[0], list, status)) {
        return status;
    }
    // Starts from a default Task, so whatever the options do not set keeps its default.
    Task task;
    edits->ApplyTo(task);
    list.Append(task);
    if (const int saved = Save(args[0], list); saved != kExitOk) {
        return saved;
    }
    // The new task is the last row and rows count from 0: in a list that now holds three tasks it
    // is task 2.
    std::cout << "added task " << (list.Count() - 1) << "\n";
    // Files already there go up only when they change: say how to send them now.
    if (const auto files = FilesAlreadyThere(task); files && *files > 0) {
        // An unknown count or a count of 0 prints nothing. The project is already saved here, so
        // the suggested sync command will find the new task in it.
        std::cout << ForTerminal(AlreadyThereText(task, *files))
                  << (*files == 1 ? " To upload it now" : " To upload them now")
                  << ": harrowdale-cli sync --all " << ShownName(args[0]) << "\n";
    }
    return kExitOk;
}

// edit-task and remove-task: FILE INDEX, then (for edit-task) options.
int ChangeTask(const std::vector<std::string>& args, bool remove) {
    // Removal takes exactly FILE and INDEX. The option parsing below then gets an empty list,
    // which lets both commands share one path.
    if (args.size() < 2 || (remove && args.size() != 2)) {
        return UsageError(remove ? kRemoveUsage : kEditUsage);
    }
    const auto index = ParseIndex(args[1]);
    if (!index) {
        return UsageError((remove ? kRemoveUsage : kEditUsage),
                          "INDEX must be a task's row, counting from 0");
    }
    auto edits = ParseTaskOptions({args.begin() + 2, args.end()});
    if (!edits) {
        return UsageError(remove ? kRemoveUsage : kEditUsage, edits.error());
    }
    WatchList list;
    int status = kExitOk;
    if (!Load(args[0], list, status)) {
        return status;
    }
    // The list must be loaded before INDEX can be judged. With three tasks, 0 to 2 pass and 3 is
    // refused; an empty list refuses every row. This check has to come before RemoveAt and CopyAt
    // use the row.
    if (*index >= list.Count()) {
        std::cerr << "harrowdale-cli: no task " << *index << " in " << ShownName(args[0]) << " (it has "
                  << list.Count() << (list.Count() == 1 ? " task)" : " tasks)") << "\n";
        return kExitDataError;
    }
    if (remove) {
        list.RemoveAt(*index);
    } else {
        // Edits a copy of the stored task and puts it back, so fields the options leave alone keep
        // their values from the file.
        Task task = list.CopyAt(*index);
        edits->ApplyTo(task);
        list.ReplaceAt(*index, task);
    }
    return Save(args[0], list);
}

// Strips blanks from both ends only: " my file.txt " becomes "my file.txt", and a text of nothing
// but blanks becomes empty. It returns a string of its own, so the result does not depend on the
// text the view pointed into.
std::string Trimmed(std::string_view item) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!item.empty() && blank(item.front())) {
        item.remove_prefix(1);
    }
    while (!item.empty() && blank(item.back())) {
        item.remove_suffix(1);
    }
    return std::string(item);
}

// The verdict of one task on a name the watcher would report (relative to the task's folder).
std::string ExplainGroups(const Task& task, const std::string& name) {
    // Kept in a variable because accepted is only a view: if it points into this text, the text
    // must live until the last return.
    const std::string groups = GroupPatterns(task);
    // The task's own include patterns are tried first and the group patterns only when none of
    // them matches, so the pattern reported is the task's own where both would match.
    std::optional<std::string_view> accepted = FindMatchingPattern(name, task.includePatterns);
    if (!accepted) {
        accepted = FindMatchingPattern(name, groups);
    }
    if (!accepted) {
        return "skips: no pattern matches";
    }
    // Excludes are asked last and beat both kinds of acceptance. A name that nothing accepts is
    // reported as unmatched, even if an exclude would fit it too.
    if (const auto excluded = FindMatchingPattern(name, task.excludePatterns)) {
        return "skips: excluded by \"" + Trimmed(*excluded) + "\"";
    }
    return "uploads: matches \"" + Trimmed(*accepted) + "\"";
}

// Gives the verdict as one line of text: the ignore files can end it at once, and otherwise the
// patterns decide.
std::string Explain(const Task& task, const std::string& name) {
    // The ignore files decide first. The name is taken for a folder when the task's folder holds
    // one by that name, as the watcher would see it.
    struct stat st {};
    // A failed stat leaves isDir false, so a name that does not exist is judged as a file. That
    // makes it possible to ask about files not yet created.
    const bool isDir = ::stat(JoinPath(task.source.path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    IgnoreFiles ignores(task.source.path, task.options.honourGitignore);
    const IgnoreVerdict verdict = ignores.Check(name, isDir);
    if (verdict.ignored) {
        return "skips: ignored by " + DescribeIgnoreLine(verdict, task.source.path);
    }
    // A pattern in a verdict that does not ignore the name is the line that let it through. Being
    // let through is not yet being uploaded: the note is added to whatever ExplainGroups says, so
    // it can also follow "skips: no pattern matches".
    const std::string through =
        verdict.pattern ? " (let through by " + DescribeIgnoreLine(verdict, task.source.path) + ")" : "";
    return ExplainGroups(task, name) + through;
}

// Prints one line per task, since several tasks can give different verdicts on the same name. The
// exit code is kExitOk even when every task skips the name: the answer is in the text.
int Check(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return UsageError(kCheckUsage);
    }
    WatchList list;
    int status = kExitOk;
    if (!Load(args[0], list, status)) {
        return status;
    }
    const std::string& name = args[1];
    // Held while the loop reads the tasks through a reference.
    auto lock = list.Lock();
    const auto& tasks = list.Tasks();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        std::cout << i << " " << ShownName(tasks[i].name) << " " << ForTerminal(Explain(tasks[i], name))
                  << "\n";
    }
    return kExitOk;
}

int Run(const std::vector<std::string>& args) {
    const std::string kVerbs = "project new|show|add-task|edit-task|remove-task|check FILE ...";
    if (args.empty()) {
        return UsageError(kVerbs);
    }
    const std::string& verb = args[0];
    // The verb is cut off, so every handler finds FILE at index 0: "edit-task p 2" arrives at
    // ChangeTask as "p", "2".
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (verb == "new") {
        return New(rest);
    }
    if (verb == "show") {
        return Show(rest);
    }
    if (verb == "add-task") {
        return AddTask(rest);
    }
    if (verb == "edit-task") {
        return ChangeTask(rest, false);
    }
    if (verb == "remove-task") {
        return ChangeTask(rest, true);
    }
    if (verb == "check") {
        return Check(rest);
    }
    return UsageError(kVerbs, "unknown project command '" + ForTerminal(verb) + "'");
}

// The constructor registers the command during static initialisation. It stands below kUsage
// because it copies that string, which must be built by then.
const CliCommand kProjectCommand("project", kUsage, Run);

}  // namespace
}  // namespace harrowdale::cli
