#pragma once

// Each command file registers itself with a static CliCommand, so adding a command touches no
// other file. The sources are compiled straight into the executable, so the registrations survive.

#include <functional>
#include <string>
#include <vector>

namespace harrowdale::cli {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 1,         // wrong arguments; a usage line was printed
    kExitDataError = 2,     // a file or its data is wrong or cannot be read or written
    kExitFailed = 3,        // the job (upload, reduction, check) did not succeed
    kExitNewerVersion = 4,  // check-upgrade: a newer version exists
};

using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct CliCommand {
    // name: the first word after the program name; usage: one or more lines, without the program name.
    CliCommand(std::string name, std::string usage, CommandFn run);
};

struct RegisteredCommand {
    std::string name;
    std::string usage;
    CommandFn run;
};

const std::vector<RegisteredCommand>& Commands();

// Prints "usage: harrowdale-cli <usage>" to stderr and returns kExitUsage.
int UsageError(const std::string& usage, const std::string& problem = {});

}  // namespace harrowdale::cli
