#pragma once

// The engine's alerts as desktop notifications, for a program with no window (harrowdale-cli
// run). Alerts are handed to a thread of its own, which gathers them (AlertGatherer) and shows one
// notification per burst over the session bus, so an upload thread never waits for the desktop.
// The thread starts with the first alert: a run that has nothing to say costs nothing.
//
// Everything else a notifier hears is passed on to `next` (the terminal bell, say).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "upload/alert_gatherer.h"
#include "upload/upload_notifier.h"

namespace harrowdale {

class DesktopAlerts : public UploadNotifier {
public:
    struct Options {
        std::shared_ptr<UploadNotifier> next;
        // Asked when a notification is due, so a change of the setting applies at once.
        std::function<bool()> wanted = [] { return true; };
        AlertGatherer::Timing timing;
    };

    explicit DesktopAlerts(Options options);
    ~DesktopAlerts() override;
    DesktopAlerts(const DesktopAlerts&) = delete;
    DesktopAlerts& operator=(const DesktopAlerts&) = delete;

    void UploadsFinished() override;
    void FileUploaded(const UploadJob& job, const SourceState& sent) override;
    void Alert(const UploadAlert& alert) override;

    // Shows at once what is still gathered, as the program is about to end, and stops the thread.
    // Later alerts are only passed on.
    void Stop();

private:
    void Run();

    Options options_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<UploadAlert> inbox_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace harrowdale
