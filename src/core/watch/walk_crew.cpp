#include "watch/walk_crew.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace harrowdale {

WalkCrew::WalkCrew(std::vector<WalkJob> jobs) : jobs_(std::move(jobs)) {}

void WalkCrew::Push(std::vector<WalkJob>& jobs) {
    if (jobs.empty()) {
        return;
    }
    const bool several = jobs.size() > 1;
    {
        std::lock_guard guard(lock_);
        for (WalkJob& job : jobs) {
            jobs_.push_back(std::move(job));
        }
    }
    jobs.clear();
    if (several) {
        wake_.notify_all();
    } else {
        wake_.notify_one();
    }
}

void WalkCrew::Work(const Visit& visit, unsigned worker) {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return !jobs_.empty() || busy_ == 0; });
        if (jobs_.empty()) {
            return;  // nothing left and nobody who could find more
        }
        WalkJob job = std::move(jobs_.back());
        jobs_.pop_back();
        ++busy_;
        guard.unlock();
        try {
            visit(job, worker);
        } catch (const std::exception&) {
            // Out of memory in the middle of a folder: its subfolders stay unwatched rather
            // than the exception ending the program from a thread of ours.
        }
        guard.lock();
        if (--busy_ == 0 && jobs_.empty()) {
            wake_.notify_all();
        }
    }
}

void WalkCrew::Run(unsigned helpers, const Visit& visit) {
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(&WalkCrew::Work, this, std::cref(visit), i + 1);
        } catch (const std::system_error&) {
            break;  // fewer helpers, or none: the calling thread walks on its own then
        }
    }
    Work(visit, 0);
    for (std::thread& thread : threads) {
        thread.join();
    }
}

unsigned WalkCrew::DefaultHelpers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min(cores > 1 ? cores - 1 : 0u, 3u);
}

}  // namespace harrowdale
