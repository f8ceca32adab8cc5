#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace harrowdale {

// The Activity lines: written by the upload thread, taken out by whoever shows them.
class StringLog {
public:
    StringLog() = default;
    virtual ~StringLog() = default;
    StringLog(const StringLog&) = delete;
    StringLog& operator=(const StringLog&) = delete;

    void AddLine(const std::string& text);
    bool TakeOldest(std::string& out);
    // Waits up to timeout for a line, so a headless front can print lines as they arrive
    // instead of polling once a second.
    bool WaitTakeOldest(std::string& out, std::chrono::milliseconds timeout);

private:
    std::mutex lock_;
    std::condition_variable added_;
    std::deque<std::string> lines_;
};

}  // namespace harrowdale
