#include "upload/upload_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;

// A queue whose accounts come from an empty store in a folder of its own.
struct QueueFixture {
    test::TempDir dir;
    SettingsStore store{dir.path() + "/harrowdale.reg"};
    UploadQueue queue{&store};
};

struct PushStep {
    std::string account;
    std::string local;
    std::string remote;
};

TEST(UploadQueuePush, DuplicatesAreDroppedWithoutWaking) {
    struct Case {
        const char* name;
        std::vector<PushStep> pushes;
        std::vector<std::string> expectedAccounts;  // one per queued job, in order
    };
    const std::vector<Case> cases = {
        {"same pair twice", {{"A", "/s/a.html", "/a.html"}, {"A", "/s/a.html", "/a.html"}}, {"A"}},
        {"two remote paths", {{"A", "/s/a.html", "/a.html"}, {"A", "/s/a.html", "/b/a.html"}}, {"A", "A"}},
        {"two accounts, first kept", {{"A", "/s/a.html", "/a.html"}, {"B", "/s/a.html", "/a.html"}}, {"A"}},
        {"letter case counts", {{"A", "/s/a.html", "/a.html"}, {"A", "/s/A.html", "/a.html"}}, {"A", "A"}},
        // A backslash is part of a file name, so these are two different files on the server.
        {"backslash is not a slash",
         {{"A", "/s/a.html", "\\a.html"}, {"A", "/s/a.html", "/a.html"}},
         {"A", "A"}},
        // A pair whose parts run together differently is a different pair.
        {"no key collisions", {{"A", "/s/ab", "/c"}, {"A", "/s/a", "b/c"}}, {"A", "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueFixture f;
        for (const auto& p : c.pushes) {
            f.queue.Push(p.account, p.local, p.remote);
        }
        auto jobs = f.queue.PendingJobList();
        ASSERT_EQ(jobs.size(), c.expectedAccounts.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(jobs[i].account, c.expectedAccounts[i]);
        }
        EXPECT_EQ(f.queue.Status().wakeups, c.expectedAccounts.size());
        EXPECT_EQ(f.queue.Status().pending, c.expectedAccounts.size());
    }
}

TEST(UploadQueuePush, JobFieldsAndSeparators) {
    QueueFixture f;
    // Here a backslash is part of a file name: both paths are queued as they are.
    f.queue.Push("A", "C:\\site\\a.html", "/site/a\\b.html", 0xFF);
    f.queue.PushImage("A", "/s/p.jpg", "/p.jpg", 640, 480, 0xFF, "/s");
    auto jobs = f.queue.PendingJobList();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], (UploadJob{"A", "C:\\site\\a.html", "/site/a\\b.html", 0, 100, 100, "", {}}));
    EXPECT_EQ(jobs[1], (UploadJob{"A", "/s/p.jpg", "/p.jpg", kReduceBeforeUpload, 640, 480, "/s", {}}));
}

TEST(UploadQueuePush, RemovedJobsCanBeQueuedAgain) {
    QueueFixture f;
    f.queue.Push("A", "/s/1", "/1");
    f.queue.Push("A", "/s/2", "/2");
    f.queue.Push("A", "/s/3", "/3");
    f.queue.RemoveJob(1);
    f.queue.RemoveJob(7);  // beyond the end: nothing happens
    auto jobs = f.queue.PendingJobList();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].localPath, "/s/1");
    EXPECT_EQ(jobs[1].localPath, "/s/3");
    // The index must forget the removed pair, and only that pair.
    f.queue.Push("A", "/s/2", "/2");
    f.queue.Push("A", "/s/3", "/3");
    EXPECT_EQ(f.queue.PendingJobs(), 3u);
}

TEST(UploadQueuePush, StopWorkerDiscardsPendingJobsButKeepsLogAndPause) {
    QueueFixture f;
    f.queue.SetActive(false);
    f.queue.Log().AddLine("earlier line");
    f.queue.Push("A", "/s/1", "/1");
    f.queue.StopWorker();
    EXPECT_EQ(f.queue.PendingJobs(), 0u);
    EXPECT_FALSE(f.queue.Active());
    std::string line;
    EXPECT_TRUE(f.queue.Log().TakeOldest(line));
    EXPECT_EQ(line, "earlier line");
    f.queue.Push("A", "/s/1", "/1");
    EXPECT_EQ(f.queue.PendingJobs(), 1u);
}

// Waits (generously) until `done` holds for the queue's status.
template <class Pred>
UploadQueueStatus WaitFor(const UploadQueue& queue, Pred done, std::chrono::seconds deadline = 30s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    UploadQueueStatus status = queue.Status();
    while (!done(status) && std::chrono::steady_clock::now() < until) {
        status = queue.WaitForChange(status, 200ms);
    }
    return status;
}

// The store may be in the middle of an edit: the job waits for its account, and the passes say
// so once, not once a pass.
TEST(UploadQueueWorker, AJobForAnUnknownAccountWaitsAndIsSaidOnce) {
    QueueFixture f;
    test::WriteLocalFile(f.dir.path() + "/a.txt", "x");
    test::WriteLocalFile(f.dir.path() + "/b.txt", "x");
    ASSERT_TRUE(f.queue.StartWorker("Software\\Kestly\\Harrowdale\\Servers"));
    f.queue.Push("nobody", f.dir.path() + "/a.txt", "/a.txt");
    f.queue.Push("nobody", f.dir.path() + "/b.txt", "/b.txt");
    auto status = WaitFor(f.queue, [](const auto& s) { return s.passes >= 3; });
    EXPECT_GE(status.passes, 3u);
    EXPECT_EQ(status.pending, 2u);
    EXPECT_EQ(status.noAccount, 2u);
    EXPECT_EQ(status.givenUp, 0u);
    std::vector<std::string> lines;
    for (std::string line; f.queue.Log().TakeOldest(line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"No server named nobody: 2 files not uploaded"});
    f.queue.StopWorker();
}

TEST(UploadQueueWorker, VanishedFileIsDroppedSilentlyAndANewSaveQueuesItAgain) {
    QueueFixture f;
    const std::string path = f.dir.path() + "/later.txt";
    ASSERT_TRUE(f.queue.StartWorker("Software\\Kestly\\Harrowdale\\Servers"));
    f.queue.Push("nobody", path, "/later.txt");
    // Nothing to send: the job goes in the first pass, without a word, instead of being looked
    // at on every pass for ever.
    auto status = WaitFor(f.queue, [](const auto& s) { return s.passes >= 1; });
    ASSERT_GE(status.passes, 1u);
    EXPECT_EQ(status.pending, 0u);
    EXPECT_EQ(status.givenUp, 1u);
    std::string line;
    EXPECT_FALSE(f.queue.Log().TakeOldest(line)) << line;

    // Saved again: queued again and looked at (and, its account unknown, left waiting for it).
    test::WriteLocalFile(path, "x");
    f.queue.Push("nobody", path, "/later.txt");
    status = WaitFor(f.queue, [](const auto& s) { return s.noAccount == 1; });
    EXPECT_EQ(status.noAccount, 1u);
    EXPECT_EQ(status.pending, 1u);
    f.queue.StopWorker();
}

TEST(UploadQueueWorker, PausedQueueProcessesNothingUntilResumed) {
    QueueFixture f;
    test::WriteLocalFile(f.dir.path() + "/a.txt", "x");
    f.queue.SetActive(false);
    ASSERT_TRUE(f.queue.StartWorker("Software\\Kestly\\Harrowdale\\Servers"));
    f.queue.Push("nobody", f.dir.path() + "/a.txt", "/a.txt");
    // A paused worker wakes and goes back to sleep: no pass ends while paused. Waiting past one
    // wake interval can only make a broken pause show; it never makes a good one fail.
    auto status = WaitFor(
        f.queue, [](const auto& s) { return s.passes > 0; }, 3s);
    EXPECT_EQ(status.passes, 0u);
    EXPECT_EQ(status.pending, 1u);

    f.queue.SetActive(true);
    status = WaitFor(f.queue, [](const auto& s) { return s.passes > 0; });
    EXPECT_EQ(status.noAccount, 1u);
    f.queue.StopWorker();
}

TEST(UploadQueueWorker, StartAndStopRepeatedly) {
    QueueFixture f;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(f.queue.StartWorker("Software\\Kestly\\Harrowdale\\Servers"));
        EXPECT_FALSE(f.queue.StartWorker("Software\\Kestly\\Harrowdale\\Servers"));
        f.queue.Push("nobody", "/nonexistent/file", "/file");
        f.queue.StopWorker();
        EXPECT_FALSE(f.queue.Status().workerRunning);
        EXPECT_EQ(f.queue.PendingJobs(), 0u);
    }
}

}  // namespace
}  // namespace harrowdale
