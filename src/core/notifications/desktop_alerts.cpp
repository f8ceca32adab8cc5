#include "notifications/desktop_alerts.h"

#include <string>
#include <system_error>
#include <utility>

#include "notifications/bus_notifications.h"
#include "upload/alert_summary.h"

namespace harrowdale {

DesktopAlerts::DesktopAlerts(Options options) : options_(std::move(options)) {}

DesktopAlerts::~DesktopAlerts() {
    Stop();
}

void DesktopAlerts::UploadsFinished() {
    if (options_.next) {
        options_.next->UploadsFinished();
    }
}

void DesktopAlerts::FileUploaded(const UploadJob& job, const SourceState& sent) {
    if (options_.next) {
        options_.next->FileUploaded(job, sent);
    }
}

void DesktopAlerts::Alert(const UploadAlert& alert) {
    if (options_.next) {
        options_.next->Alert(alert);
    }
    std::lock_guard guard(lock_);
    if (stopping_) {
        return;
    }
    inbox_.push_back(alert);
    if (!thread_.joinable()) {
        // Called on an upload thread: running out of threads must not end the program there. The
        // alert then goes without a notification (the Activity lines have it), and the next one
        // tries again.
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            inbox_.clear();
            return;
        }
    }
    changed_.notify_one();
}

void DesktopAlerts::Stop() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        changed_.notify_one();
    }
    // Alert starts the thread only before stopping_ is set, so no thread can appear after this.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DesktopAlerts::Run() {
    using Clock = AlertGatherer::Clock;
    AlertGatherer gatherer;
    gatherer.SetTiming(options_.timing);
    BusNotifications bus;
    std::unique_lock lock(lock_);
    for (;;) {
        for (const UploadAlert& alert : inbox_) {
            gatherer.Add(alert, Clock::now());
        }
        inbox_.clear();
        const auto due = gatherer.Due();
        const bool stopping = stopping_;
        if (due && (stopping || Clock::now() >= *due)) {
            lock.unlock();
            if (bus.TakeClosed()) {
                gatherer.Forget();
            }
            const std::vector<UploadAlert> shown = gatherer.TakeDue(Clock::now(), options_.wanted());
            if (!shown.empty()) {
                const AlertSummary summary = SummariseAlerts(shown);
                // Without a desktop there is nobody to tell: each alert is on the Activity lines.
                std::string why;
                bus.Show(summary.title, summary.body, why);
            }
            lock.lock();
            continue;
        }
        if (stopping) {
            return;
        }
        if (due) {
            changed_.wait_until(lock, *due);
        } else {
            changed_.wait(lock);
        }
    }
}

}  // namespace harrowdale
