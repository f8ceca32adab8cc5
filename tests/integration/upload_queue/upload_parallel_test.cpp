// Several connections per account against a real server: what the server's disk sees while the
// queue uploads (which files are open for writing at the same moment), stopping and pausing with
// every connection busy.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upload_world.h"

namespace harrowdale::test {
namespace {

using namespace std::chrono_literals;

// Counts, from the server's side, the files its transfers hold open for writing: a file is opened
// by each STOR and closed when the data connection ends. Nothing else opens them while it runs.
class OpenFilesWatch {
public:
    explicit OpenFilesWatch(const std::string& folder) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            throw std::runtime_error("inotify on " + folder);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~OpenFilesWatch() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    // The most files open at once, and the most times one name was open at once.
    std::size_t MostOpen() const {
        std::lock_guard guard(lock_);
        return mostOpen_;
    }
    std::size_t MostOpenOfOneName() const {
        std::lock_guard guard(lock_);
        return mostOfOneName_;
    }
    // How many times a name holding `part` was opened (the upload may go to a hidden name first).
    int OpensOf(const std::string& part) const {
        std::lock_guard guard(lock_);
        int n = 0;
        for (const auto& [name, count] : opens_) {
            n += name.find(part) != std::string::npos ? count : 0;
        }
        return n;
    }

private:
    void Run() {
        alignas(inotify_event) char buffer[16384];
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) {
                continue;
            }
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || (event->mask & IN_ISDIR)) {
                    continue;
                }
                std::lock_guard guard(lock_);
                const std::string name = event->name;
                if (event->mask & IN_OPEN) {
                    ++opens_[name];
                    mostOfOneName_ = std::max(mostOfOneName_, static_cast<std::size_t>(++open_[name]));
                    mostOpen_ = std::max(mostOpen_, static_cast<std::size_t>(++total_));
                } else if (open_[name] > 0) {
                    --open_[name];
                    --total_;
                }
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::map<std::string, int> open_;
    std::map<std::string, int> opens_;
    int total_ = 0;
    std::size_t mostOpen_ = 0;
    std::size_t mostOfOneName_ = 0;
    std::thread thread_;
};

TEST(UploadQueueParallel, OneFileIsNeverSentTwiceAtOnceAndItsLastSaveWins) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    OpenFilesWatch watch(server->LocalPath("/"));
    UploadWorld world;
    world.AddAccount("site", server->Login(), 4);
    // The server reads 64 KiB/s after a first 64 KiB: each upload of the hot file takes two
    // seconds, long enough for saves to land while it runs.
    const std::string hot = world.MakeFile("hot.bin", std::string(192 * 1024, '1'));
    world.queue.Push("site", hot, "/hot.bin");
    for (int i = 0; i < 6; ++i) {
        const std::string name = "other" + std::to_string(i) + ".txt";
        world.queue.Push("site", world.MakeFile(name, std::string(16 * 1024, 'a' + i)), "/" + name);
    }
    world.Start();

    // Saved twice more while it is being sent, each save reported as the watcher would: before
    // the new content is written and after.
    for (char version : {'2', '3'}) {
        const int begun = version - '1';
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (watch.OpensOf("hot.bin") < begun && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_GE(watch.OpensOf("hot.bin"), begun) << server->Log();
        world.queue.Push("site", hot, "/hot.bin");
        WriteLocalFile(hot, std::string(192 * 1024, version));
        world.queue.Push("site", hot, "/hot.bin");
    }
    auto status = world.WaitFor([](const auto& s) { return s.pending == 0 && !s.inPass; });
    ASSERT_EQ(status.pending, 0u) << server->Log();
    EXPECT_EQ(status.givenUp, 0u);
    EXPECT_EQ(status.kept, 0u);
    EXPECT_TRUE(ReadLocalFile(server->LocalPath("/hot.bin")) == std::string(192 * 1024, '3'))
        << "the last save must be what stays on the server";
    for (int i = 0; i < 6; ++i) {
        const std::string name = "other" + std::to_string(i) + ".txt";
        EXPECT_TRUE(ReadLocalFile(server->LocalPath("/" + name)) == std::string(16 * 1024, 'a' + i)) << name;
    }
    EXPECT_EQ(watch.MostOpenOfOneName(), 1u) << "two connections wrote one file at the same time";
    EXPECT_GE(watch.MostOpen(), 2u) << "the connections never worked side by side";
    EXPECT_LE(watch.MostOpen(), 4u) << "more connections than the account allows";
}

// Files f0.bin, f1.bin, ... of `size` bytes, pushed in that order.
std::vector<std::string> PushFiles(UploadWorld& world, int count, std::size_t size) {
    std::vector<std::string> remotes;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        world.queue.Push("site", world.MakeFile(name, std::string(size, 'a' + i)), "/" + name);
        remotes.push_back("/" + name);
    }
    return remotes;
}

TEST(UploadQueueParallel, StopWorkerWaitsForTheUploadOfEveryConnectionAndDiscardsTheRest) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login(), 3);
    // Each takes the slow server two seconds: the stop comes while all three are being sent.
    const auto remotes = PushFiles(world, 5, 192 * 1024);
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.inHand == 3; });
    ASSERT_EQ(status.inHand, 3u);
    EXPECT_EQ(status.connections, 3u);

    world.queue.StopWorker();
    status = world.queue.Status();
    EXPECT_EQ(status.uploaded, 3u);
    EXPECT_EQ(status.pending, 0u);
    EXPECT_EQ(status.inHand, 0u);
    EXPECT_EQ(status.connections, 0u);
    EXPECT_FALSE(status.workerRunning);
    for (int i = 0; i < 5; ++i) {
        const std::string path = server->LocalPath(remotes[i]);
        if (i < 3) {
            EXPECT_TRUE(ReadLocalFile(path) == std::string(192 * 1024, 'a' + i)) << remotes[i];
        } else {
            EXPECT_NE(::access(path.c_str(), F_OK), 0) << remotes[i] << " was queued after the stop's jobs";
        }
    }
}

TEST(UploadQueueParallel, PauseHandsOutNoFurtherJobAndLetsTheRunningOnesFinish) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login(), 2);
    // 192 KiB: the slow server's throttle always holds such a transfer back (128 KiB read in
    // unlucky pieces can slip through at full speed).
    PushFiles(world, 5, 192 * 1024);
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.inHand == 2; });
    ASSERT_EQ(status.inHand, 2u);
    world.queue.SetActive(false);
    status = world.WaitFor([](const auto& s) { return s.inHand == 0 && !s.inPass; });
    EXPECT_EQ(status.uploaded, 2u);
    EXPECT_EQ(status.pending, 3u);
    EXPECT_EQ(status.connections, 0u) << "a paused queue holds no connection";

    // A push wakes the thread while paused, and so does the 2 s time-out: neither uploads.
    world.queue.Push("site", world.MakeFile("late.txt", "late"), "/late.txt");
    std::this_thread::sleep_for(UploadQueue::kPassInterval + 500ms);
    EXPECT_EQ(world.queue.Status().uploaded, 2u);
    EXPECT_EQ(world.queue.Status().pending, 4u);

    world.queue.SetActive(true);
    status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 6u);
    EXPECT_EQ(status.givenUp + status.kept, 0u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/late.txt")), "late");
}

TEST(UploadQueueParallel, AFolderAnotherConnectionMadeMeanwhileIsEnteredNotGivenUp) {
    // Every file goes into the same folders, which none has yet: several connections find them
    // missing at once, and only one can make each. The server makes every folder asked for and
    // still says 550, as it does to whoever loses that race.
    auto server = FtpTestServer::StartPyftpdlib({.mkdLostRace = true});
    UploadWorld world;
    world.AddAccount("site", server->Login(), 8);
    for (int i = 0; i < 16; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        world.queue.Push("site", world.MakeFile(name, name), "/new/deeper/" + name);
    }
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 16u) << ::testing::PrintToString(world.TakeLines());
    EXPECT_EQ(status.givenUp, 0u);
    for (int i = 0; i < 16; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/new/deeper/" + name)), name);
    }
}

}  // namespace
}  // namespace harrowdale::test
