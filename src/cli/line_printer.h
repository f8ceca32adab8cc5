#pragma once

// Activity lines on the terminal, for every command that runs the upload queue: each line is
// printed the moment it arrives, escaped for the terminal, flushed, so a user (or a script reading
// the pipe) sees a failure when it happens rather than when the command ends.

#include <string>
#include <thread>

#include "cli/progress_line.h"
#include "upload/string_log.h"

namespace harrowdale::cli {

class LinePrinter {
public:
    LinePrinter(StringLog& log, ConsoleOut& out, bool timestamps = false);
    ~LinePrinter() { Stop(); }
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    // Prints what the log still holds, then ends the printing thread. Lines added afterwards stay
    // in the log.
    void Stop();

private:
    void Run();
    void Print(const std::string& line);

    StringLog& log_;
    ConsoleOut& out_;
    bool timestamps_;
    std::thread thread_;
};

}  // namespace harrowdale::cli
