/*
 * Moves alerts through two lists: Add collects new ones, and TakeDue merges them into those on
 * screen, which Forget empties.
 */
#include "upload/alert_gatherer.h"

#include <algorithm>

namespace harrowdale {

std::optional<AlertGatherer::Clock::time_point> AlertGatherer::Add(const UploadAlert& alert,
                                                                   Clock::time_point now) {
    gathered_.push_back(alert);
    if (due_) {
        return std::nullopt;
    }
    Clock::time_point at = now + timing_.gather;
    // With the default timing, an alert 3 s after the last notification would be due at 5 s but is
    // held until 10 s.
    if (lastShown_) {
        at = std::max(at, *lastShown_ + timing_.minimumGap);
    }
    due_ = at;
    return due_;
}

std::vector<UploadAlert> AlertGatherer::TakeDue(Clock::time_point now, bool show) {
    due_.reset();
    std::vector<UploadAlert> gathered = std::move(gathered_);
    gathered_.clear();
    if (!show || gathered.empty()) {
        return {};
    }
    for (UploadAlert& alert : gathered) {
        if (onScreenSubjects_.insert({alert.kind, alert.subject}).second) {
            onScreen_.push_back(std::move(alert));
        }
    }
    // Forget leaves this set, so the minimum gap also holds after a notification was dismissed.
    lastShown_ = now;
    return onScreen_;
}

void AlertGatherer::Forget() {
    onScreen_.clear();
    onScreenSubjects_.clear();
}

}  // namespace harrowdale
