// Time from a file's close after writing to the watcher's callback for it, over 1,000 files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/folder_watcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// The benchmark thread writes one file at a time and sleeps until OnChange, called by the watcher,
// reports that file. One Waiter joins the two sides: the benchmark sets the wanted name, the
// callback answers with the flag and the arrival time, and both do so under the lock. The times
// are gathered in microseconds and sorted at the end for the counters.
struct Waiter {
    std::mutex lock;
    std::condition_variable wake;
    std::string wanted;
    bool seen = false;
    Clock::time_point at;
};

void OnChange(void* context, const harrowdale::WatchTarget*, const std::string* name, const std::string*,
              harrowdale::ChangeAction) {
    // Taken before the lock, so time spent waiting for the mutex is not counted as latency.
    const auto now = Clock::now();
    auto* waiter = static_cast<Waiter*>(context);
    std::lock_guard guard(waiter->lock);
    if (*name == waiter->wanted) {
        waiter->seen = true;
        waiter->at = now;
        waiter->wake.notify_all();
    }
}

void BM_CloseToCallback(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "hrd-latency-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    // Declared before the watcher and so destroyed after it, because the callback is given a
    // pointer to it.
    Waiter waiter;
    harrowdale::FolderWatcher watcher;
    if (!watcher.StartWatching(&OnChange, &waiter)) {
        state.SkipWithError("cannot start the watcher");
        return;
    }
    watcher.AddFolder({folder, false});
    // Without this wait the first file could be written before the folder is being watched.
    while (watcher.Status().requestsHandled < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int files = static_cast<int>(state.range(0));
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < files; ++i) {
            const std::string name = "f" + std::to_string(i) + ".html";
            {
                // Set before the file exists, so that no callback for it can come too early to
                // match.
                std::lock_guard guard(waiter.lock);
                waiter.wanted = name;
                waiter.seen = false;
            }
            const int fd =
                ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            [[maybe_unused]] ssize_t written = ::write(fd, "<p>", 3);
            // Taken just before the close, so the figure includes the call itself.
            const auto closed = Clock::now();
            ::close(fd);
            std::unique_lock guard(waiter.lock);
            // The predicate also catches a callback that ran before this wait began.
            if (!waiter.wake.wait_for(guard, std::chrono::seconds(10), [&] { return waiter.seen; })) {
                state.SkipWithError("a change was not reported");
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(waiter.at - closed).count());
        }
    }
    watcher.StopWatching();
    std::filesystem::remove_all(folder);
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    // With 1,000 sorted samples, p50 is element 500 and p99 is element 990.
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
}

BENCHMARK(BM_CloseToCallback)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
