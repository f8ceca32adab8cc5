#include "upload/retry_pause.h"

#include <algorithm>

namespace harrowdale {

bool RetryPause::Waiting(const std::string& account, Clock::time_point now) const {
    auto found = accounts_.find(account);
    return found != accounts_.end() && now < found->second.until;
}

std::chrono::seconds RetryPause::Start(const std::string& account, Clock::time_point now) {
    Entry& entry = accounts_[account];
    entry.length = entry.length.count() == 0 ? kFirst : std::min(entry.length * 2, kLongest);
    entry.until = now + entry.length;
    return entry.length;
}

void RetryPause::Reset(const std::string& account) {
    accounts_.erase(account);
}

std::optional<RetryPause::Clock::duration> RetryPause::UntilNextEnd(Clock::time_point now) const {
    std::optional<Clock::duration> next;
    for (const auto& [name, entry] : accounts_) {
        if (entry.until > now && (!next || entry.until - now < *next)) {
            next = entry.until - now;
        }
    }
    return next;
}

void RetryPause::Clear() {
    accounts_.clear();
}

}  // namespace harrowdale
