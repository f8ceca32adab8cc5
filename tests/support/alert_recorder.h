#pragma once

// Keeps the alerts a front would turn into notifications, for a test to read from its own thread.

#include <mutex>
#include <vector>

#include "upload/upload_notifier.h"

namespace harrowdale::test {

class AlertRecorder : public UploadNotifier {
public:
    void UploadsFinished() override {}
    void Alert(const UploadAlert& alert) override {
        std::lock_guard guard(lock_);
        alerts_.push_back(alert);
    }
    std::vector<UploadAlert> Taken() {
        std::lock_guard guard(lock_);
        return alerts_;
    }

private:
    std::mutex lock_;
    std::vector<UploadAlert> alerts_;
};

}  // namespace harrowdale::test
