#pragma once

#include <chrono>
#include <string>

namespace harrowdale {

// "Is another process still writing this file?" Stateful: where the kernel cannot tell us, the
// answer rests on the file's size and modification time staying unchanged for a quiet period, so
// the same object must see the same path on successive passes.
class BusyCheck {
public:
    static constexpr std::chrono::milliseconds kDefaultQuietPeriod{2000};

    BusyCheck();
    // useLeases false: always judge by the quiet period, as on file systems without leases.
    explicit BusyCheck(std::chrono::milliseconds quietPeriod, bool useLeases = true);
    ~BusyCheck();
    BusyCheck(const BusyCheck&) = delete;
    BusyCheck& operator=(const BusyCheck&) = delete;

    // True while the file must not be uploaded yet. A missing file is not busy. Thread-safe.
    bool IsBusy(const std::string& path);

private:
    struct State;
    State* state_;
};

}  // namespace harrowdale
