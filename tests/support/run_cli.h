#pragma once

#include <string>
#include <vector>

namespace harrowdale::testing {

struct CliRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the real harrowdale-cli with args and no input; its output goes through files, so any
// amount of it is taken without a pipe filling up.
CliRun RunHarrowdaleCli(const std::vector<std::string>& args);
// The same with `input` as its stdin.
CliRun RunHarrowdaleCli(const std::vector<std::string>& args, const std::string& input);

}  // namespace harrowdale::testing
