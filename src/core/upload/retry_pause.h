#pragma once

// The pause an account's uploads take after a failure that may pass (the server cannot be
// reached, a time-out, a lost connection, a 4xx reply): 1 s after the first, doubling with every
// failure in a row up to 5 minutes, forgotten at the account's next successful upload. While an
// account pauses its jobs stay queued and are not tried. Shared by the upload thread and the
// account's connections, so one outage is one pause however many connections saw it.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace harrowdale {

class RetryPause {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kLongest{300};

    // True while the account's pause runs.
    bool Waiting(const std::string& account, Clock::time_point now) const;
    // Starts the account's next pause at now and returns its length.
    std::chrono::seconds Start(const std::string& account, Clock::time_point now);
    // The same for a failure of a job that began at `began`. A pause started since then already
    // answers this failure (another connection met the same outage first): nullopt, and no new
    // pause. `longest` caps the doubling for a wait that something outside may end at any moment.
    std::optional<std::chrono::seconds> StartAfter(const std::string& account, Clock::time_point began,
                                                   Clock::time_point now,
                                                   std::chrono::seconds longest = kLongest);
    // A successful upload: the next failure pauses for kFirst again.
    void Reset(const std::string& account);
    // When the account's running pause ends; nullopt when it has none running.
    std::optional<Clock::time_point> Until(const std::string& account, Clock::time_point now) const;
    // The user asked to try now: the running pause ends, while the next failure still pauses
    // longer than the last.
    void EndNow(const std::string& account, Clock::time_point now);
    // How long until the first running pause ends; nullopt when none runs.
    std::optional<Clock::duration> UntilNextEnd(Clock::time_point now) const;
    void Clear();

private:
    struct Entry {
        std::chrono::seconds length{0};  // of the last pause started
        Clock::time_point started;
        Clock::time_point until;
    };
    std::chrono::seconds StartLocked(Entry& entry, Clock::time_point now,
                                     std::chrono::seconds longest = kLongest);

    mutable std::mutex lock_;
    std::map<std::string, Entry> accounts_;
};

}  // namespace harrowdale
