/*
 * Dispatches the command line: the first argument selects a built-in answer or a registered
 * command, whose return value becomes the exit status. CliCommand constructors fill one shared
 * list during static initialisation, main searches that list by name, and the help text is built
 * from it too. UsageError gives commands a common way to refuse their arguments.
 */
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "cli/command.h"
#include "platform/idle_memory.h"

namespace harrowdale::cli {
namespace {

// The list is created on first use, because constructors in other source files may run before this
// file's own globals are initialised.
std::vector<RegisteredCommand>& Registry() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

void PrintHelp(std::ostream& out) {
    out << "harrowdale-cli " << HARROWDALE_VERSION_STRING
        << " - watches folders and uploads new and changed files to FTP servers\n\n"
           "usage:\n"
           "  harrowdale-cli --version\n";
    // Sorted as a copy, since registration order across source files is not fixed and the registry
    // itself should stay as it is.
    auto commands = Registry();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& command : commands) {
        std::string usage = command.usage;
        std::size_t start = 0;
        // Gives each line of a usage text its own program name: "a\nb" prints two entries. An
        // empty usage prints none.
        while (start < usage.size()) {
            std::size_t end = usage.find('\n', start);
            if (end == std::string::npos) {
                end = usage.size();
            }
            out << "  harrowdale-cli " << usage.substr(start, end - start) << "\n";
            start = end + 1;
        }
    }
    out << "\nexit status: 0 success, 1 usage error, 2 file or data error, 3 failed, "
           "4 newer version available (check-upgrade)\n";
}

}  // namespace

CliCommand::CliCommand(std::string name, std::string usage, CommandFn run) {
    Registry().push_back({std::move(name), std::move(usage), std::move(run)});
}

const std::vector<RegisteredCommand>& Commands() {
    return Registry();
}

int UsageError(const std::string& usage, const std::string& problem) {
    if (!problem.empty()) {
        std::cerr << "harrowdale-cli: " << problem << "\n";
    }
    std::cerr << "usage: harrowdale-cli " << usage << "\n";
    return kExitUsage;
}

}  // namespace harrowdale::cli

int main(int argc, char** argv) {
    using namespace harrowdale::cli;
    harrowdale::GiveBackFreedMemory();
    // A server that closes a connection must give us an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--version") {
        std::cout << "harrowdale-cli " << HARROWDALE_VERSION_STRING << "\n";
        return kExitOk;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    // Names are not checked for duplicates; the first one registered would run.
    for (const auto& command : Commands()) {
        if (command.name == args[0]) {
            // The command sees only what follows its own name.
            std::vector<std::string> rest(args.begin() + 1, args.end());
            return command.run(rest);
        }
    }
    std::cerr << "harrowdale-cli: unknown command '" << args[0] << "'\n";
    PrintHelp(std::cerr);
    return kExitUsage;
}
