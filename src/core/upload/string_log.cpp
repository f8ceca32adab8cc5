/*
 * A mutex-guarded queue of lines, added at the back and taken from the front, with a condition
 * variable to wake waiting readers.
 */
#include "upload/string_log.h"

namespace harrowdale {

void StringLog::AddLine(const std::string& text) {
    {
        std::lock_guard guard(lock_);
        lines_.push_back(text);
    }
    added_.notify_all();
}

bool StringLog::TakeOldest(std::string& out) {
    std::lock_guard guard(lock_);
    if (lines_.empty()) {
        return false;
    }
    out = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

bool StringLog::WaitTakeOldest(std::string& out, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The predicate is checked again under the lock, so a wake-up whose line another reader took
    // goes back to waiting.
    if (!added_.wait_for(guard, timeout, [this] { return !lines_.empty(); })) {
        return false;
    }
    out = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

}  // namespace harrowdale
