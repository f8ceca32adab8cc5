#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace harrowdale {

// One directory of a walk still to be listed: its watch descriptor and where it is.
struct WalkJob {
    int wd = -1;
    std::string path;
};

// Runs the jobs of a walk over a tree on the calling thread and a few more: each job may give
// further jobs (the folders it found), and the walk ends when no job is left and no thread is
// busy with one. Most recent jobs first, so that a wide tree holds a few hundred jobs at a time,
// not a level's worth.
class WalkCrew {
public:
    // worker: 0 for the calling thread, 1.. for the others, so visit can keep scratch space per
    // thread. An exception from visit gives that job up (it is not carried to another thread).
    using Visit = std::function<void(WalkJob& job, unsigned worker)>;

    explicit WalkCrew(std::vector<WalkJob> jobs);

    // Starts up to helpers threads (fewer if the system refuses them) and returns when every job
    // is done and every thread has ended.
    void Run(unsigned helpers, const Visit& visit);
    // Adds jobs (and empties the vector); called from visit, on any thread of the walk.
    void Push(std::vector<WalkJob>& jobs);

    // Threads worth adding on this machine: reading directories goes faster side by side, adding
    // their watches does not, so past a few threads they only wait for each other.
    static unsigned DefaultHelpers();

private:
    void Work(const Visit& visit, unsigned worker);

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<WalkJob> jobs_;
    unsigned busy_ = 0;
};

}  // namespace harrowdale
