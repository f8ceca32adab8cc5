#pragma once

// `run --progress`: one line at the bottom of a terminal that follows the burst going up
// ("12 of 340 files, 3.1 MB/s"), redrawn in place, with the Activity lines printed above it.

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "upload/upload_queue.h"

namespace harrowdale::cli {

// stdout shared by the line printer and the progress line: a line printed clears the progress
// line first and draws it again after, so neither ever lands in the middle of the other.
class ConsoleOut {
public:
    explicit ConsoleOut(std::FILE* out = stdout) : out_(out) {}
    // A whole line (without its line feed).
    void PrintLine(const std::string& line);
    // The line at the bottom; empty clears it.
    void SetStatus(const std::string& status);

private:
    void Write(const std::string& text);

    std::mutex lock_;
    std::FILE* out_;
    std::string status_;
};

class ProgressLine {
public:
    // Follows the queue until Stop; redraws a few times a second while a burst is going up and
    // sleeps, without waking, while the queue is idle.
    ProgressLine(UploadQueue& queue, ConsoleOut& out);
    ~ProgressLine() { Stop(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Stop();

private:
    void Run();

    UploadQueue& queue_;
    ConsoleOut& out_;
    std::mutex lock_;
    bool stop_ = false;
    std::thread thread_;
};

// The status text fitted to `columns` (cut at the end when wider).
std::string FitToWidth(const std::string& text, int columns);
// The terminal's width, or 80 when it cannot be read.
int TerminalColumns(int fd);

}  // namespace harrowdale::cli
