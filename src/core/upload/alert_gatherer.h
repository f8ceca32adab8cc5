#pragma once

// When alerts become notifications, so that a person can live with them. The first alert opens a
// short gathering window; when it closes, one notification sums up everything gathered, so a burst
// of hundreds of failures is one notification. While that notification is still up, a later burst
// replaces it with a summary of both, so nothing the user has not seen yet drops off the screen;
// once it is gone, the next one starts afresh. Bursts that follow each other closely are held to a
// minimum gap, so the desktop does not flash a new notification every few seconds.
//
// Only the decisions live here, with the time passed in: the window drives it from a timer, the
// command line from a thread of its own. Not thread-safe; the front serialises the calls.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "upload/upload_alert.h"

namespace harrowdale {

class AlertGatherer {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        std::chrono::milliseconds gather{2000};
        std::chrono::milliseconds minimumGap{10000};
    };

    void SetTiming(Timing timing) { timing_ = timing; }

    // Gathers the alert. Returns when the notification is due if this alert opened the gathering,
    // nullopt while one is already open.
    std::optional<Clock::time_point> Add(const UploadAlert& alert, Clock::time_point now);

    // When the open gathering is due; nullopt when none is open.
    std::optional<Clock::time_point> Due() const { return due_; }

    // Closes the gathering at its due time. With `show`, returns what the notification should sum
    // up: the alerts of the one still on screen and the new ones, which from now on count as on
    // screen. Without it, or with nothing gathered, returns nothing and drops what was gathered.
    std::vector<UploadAlert> TakeDue(Clock::time_point now, bool show);

    // The notification left the screen (expired, dismissed, clicked): the next one starts afresh.
    void Forget();

private:
    Timing timing_;
    std::optional<Clock::time_point> due_;
    std::optional<Clock::time_point> lastShown_;
    std::vector<UploadAlert> gathered_;  // not shown yet
    std::vector<UploadAlert> onScreen_;  // what the notification still up sums up
    // The same failure raised again while its notification is up adds nothing to it; this keeps a
    // notification left up for days from holding every repeat.
    std::set<std::pair<UploadAlertKind, std::string>> onScreenSubjects_;
};

}  // namespace harrowdale
