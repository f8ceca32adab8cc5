/*
 * Keeps one growing pause per account, during which its uploads wait after a failure. Each start
 * doubles the length up to a limit, EndNow cuts the wait short but remembers the length, and Reset
 * forgets the account so that the next failure starts small again. Every public method takes
 * lock_, and the caller passes in the time.
 */
#include "upload/retry_pause.h"

#include <algorithm>

namespace harrowdale {

bool RetryPause::Waiting(const std::string& account, Clock::time_point now) const {
    std::lock_guard guard(lock_);
    auto found = accounts_.find(account);
    return found != accounts_.end() && now < found->second.until;
}

// The caller must hold lock_. A length of zero marks an account without an earlier pause; after
// that, 40 s with a longest of 60 s becomes 60 s, not 80 s.
std::chrono::seconds RetryPause::StartLocked(Entry& entry, Clock::time_point now,
                                             std::chrono::seconds longest) {
    entry.length = entry.length.count() == 0 ? kFirst : std::min(entry.length * 2, longest);
    entry.started = now;
    entry.until = now + entry.length;
    return entry.length;
}

std::chrono::seconds RetryPause::Start(const std::string& account, Clock::time_point now) {
    std::lock_guard guard(lock_);
    return StartLocked(accounts_[account], now);
}

std::optional<std::chrono::seconds> RetryPause::StartAfter(const std::string& account,
                                                           Clock::time_point began, Clock::time_point now,
                                                           std::chrono::seconds longest) {
    std::lock_guard guard(lock_);
    Entry& entry = accounts_[account];
    // Jobs that were already running when the pause started must not double it again: with a pause
    // started at 12, a job begun at 10 gets nothing, while one begun at 15 lengthens it.
    if (entry.length.count() != 0 && entry.started >= began) {
        return std::nullopt;
    }
    return StartLocked(entry, now, longest);
}

std::optional<RetryPause::Clock::time_point> RetryPause::Until(const std::string& account,
                                                               Clock::time_point now) const {
    std::lock_guard guard(lock_);
    auto found = accounts_.find(account);
    if (found == accounts_.end() || found->second.until <= now) {
        return std::nullopt;
    }
    return found->second.until;
}

void RetryPause::EndNow(const std::string& account, Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (auto found = accounts_.find(account); found != accounts_.end() && found->second.until > now) {
        // Waiting tests now < until, so the account is free from this very moment.
        found->second.until = now;
    }
}

void RetryPause::Reset(const std::string& account) {
    std::lock_guard guard(lock_);
    accounts_.erase(account);
}

std::optional<RetryPause::Clock::duration> RetryPause::UntilNextEnd(Clock::time_point now) const {
    std::lock_guard guard(lock_);
    std::optional<Clock::duration> next;
    for (const auto& [name, entry] : accounts_) {
        // Ended pauses stay in the map for their length and must be skipped here.
        if (entry.until > now && (!next || entry.until - now < *next)) {
            next = entry.until - now;
        }
    }
    return next;
}

void RetryPause::Clear() {
    std::lock_guard guard(lock_);
    accounts_.clear();
}

}  // namespace harrowdale
