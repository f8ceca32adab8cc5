// The transfer list the queue publishes: each job's state from queued to done or given up, the
// burst's figures, "Retry now" and "Remove", and the alerts a front turns into notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/alert_recorder.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

using namespace std::chrono_literals;

// The pointer leads into the snapshot's own rows, so it lasts only as long as that snapshot. A
// temporary such as world.queue.Transfers() will do only if the row is used up within the same
// statement. A path without a row gives nullptr.
const TransferRow* RowFor(const TransferSnapshot& snapshot, const std::string& localPath) {
    auto found = std::find_if(snapshot.rows.begin(), snapshot.rows.end(),
                              [&](const TransferRow& row) { return row.localPath == localPath; });
    return found != snapshot.rows.end() ? &*found : nullptr;
}

// Polls the list until pred holds for the snapshot (or a minute has passed); returns the last one.
template <class Pred>
TransferSnapshot WaitForList(UploadQueue& queue, Pred pred) {
    // The steady clock keeps the minute a minute even if the system time is set meanwhile.
    const auto until = std::chrono::steady_clock::now() + 60s;
    TransferSnapshot snapshot = queue.Transfers();
    // The predicate is tried first, so a list that already fits is returned without a sleep. When
    // time runs out, the last snapshot is returned although it does not fit, which is why callers
    // check the state again.
    while (!pred(snapshot) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        snapshot = queue.Transfers();
    }
    return snapshot;
}

// A missing row counts as false, so after ASSERT_TRUE(InState(...)) the row may be dereferenced in
// that same snapshot.
bool InState(const TransferSnapshot& snapshot, const std::string& localPath, TransferState state) {
    const TransferRow* row = RowFor(snapshot, localPath);
    return row != nullptr && row->state == state;
}

TEST(UploadQueueTransfers, AJobGoesFromQueuedThroughUploadingToDoneWithItsBytes) {
    // 64 KiB/s: the big file is seen in the middle of its upload, the small ones queued behind it.
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string big = world.MakeFile("big.bin", std::string(256 * 1024, 'b'));
    const std::string small1 = world.MakeFile("s1.txt", "one");
    const std::string small2 = world.MakeFile("s2.txt", "two");
    for (const auto& [file, remote] :
         {std::pair{big, "/big.bin"}, {small1, "/s1.txt"}, {small2, "/s2.txt"}}) {
        world.queue.Push("site", file, remote);
    }
    // Start has not been called yet, so all three rows must still be queued and the burst must
    // stand at 0 of 3.
    auto queued = world.queue.Transfers();
    ASSERT_EQ(queued.rows.size(), 3u);
    EXPECT_TRUE(std::all_of(queued.rows.begin(), queued.rows.end(),
                            [](const TransferRow& row) { return row.state == TransferState::Queued; }));
    EXPECT_EQ(queued.progress.filesDone, 0u);
    EXPECT_EQ(queued.progress.filesTotal, 3u);
    EXPECT_TRUE(queued.progress.active);
    // A set drops duplicates, so only three distinct ids leave three entries. It is kept to
    // compare the finished rows with at the end.
    const std::set<uint64_t> ids = {queued.rows[0].id, queued.rows[1].id, queued.rows[2].id};
    EXPECT_EQ(ids.size(), 3u) << "every row has an id of its own";

    world.Start();
    // Waiting for the state alone could catch the row before its first byte, when the rate checked
    // below may still be zero. At 64 KiB/s the 256 KiB take about four seconds, against a poll
    // every 20 ms.
    auto midway = WaitForList(world.queue, [&](const TransferSnapshot& s) {
        const TransferRow* row = RowFor(s, big);
        return row != nullptr && row->state == TransferState::Uploading && row->bytesSent > 0;
    });
    const TransferRow* moving = RowFor(midway, big);
    ASSERT_NE(moving, nullptr);
    // The wait may have ended by its time limit, so the state is checked once more.
    EXPECT_EQ(moving->state, TransferState::Uploading);
    EXPECT_EQ(moving->bytesTotal, 256u * 1024);
    // The socket buffers may take the whole file before the server has read it: sent is not done.
    EXPECT_LE(moving->bytesSent, moving->bytesTotal);
    EXPECT_GT(moving->bytesPerSecond, 0);
    // AddAccount gives the account one connection by default, so the small file cannot start while
    // the big one is being sent.
    EXPECT_TRUE(InState(midway, small1, TransferState::Queued));

    world.WaitUntilEmpty();
    // Finished jobs stay in the list, so an empty queue still shows three rows.
    auto done = world.queue.Transfers();
    ASSERT_EQ(done.rows.size(), 3u);
    for (const TransferRow& row : done.rows) {
        SCOPED_TRACE(row.localPath);
        EXPECT_EQ(row.state, TransferState::Done);
        EXPECT_EQ(row.bytesSent, row.bytesTotal);
        EXPECT_EQ(row.account, "site");
        EXPECT_TRUE(ids.count(row.id)) << "a finished row keeps its job's id";
    }
    EXPECT_EQ(RowFor(done, big)->bytesTotal, 256u * 1024);
    EXPECT_EQ(RowFor(done, small2)->remotePath, "/s2.txt");
    // The burst has ended with the queue; its figures went 3 of 3 before that.
    EXPECT_FALSE(done.progress.active);
    EXPECT_EQ(ProgressText(done.progress), "");
}

TEST(UploadQueueTransfers, AGivenUpJobKeepsItsReasonRaisesAnAlertAndRetryNowSendsItAgain) {
    // The first STOR is refused for good; the second goes through.
    auto server = FtpTestServer::StartPyftpdlib({.storReply = 553, .storReplyCount = 1});
    UploadWorld world;
    auto alerts = std::make_shared<AlertRecorder>();
    // The recorder is set before Start, so that no early alert is missed.
    world.queue.SetNotifier(alerts);
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("page.html", "<p>");
    world.queue.Push("site", file, "/page.html");
    world.Start();
    auto failed =
        WaitForList(world.queue, [&](const auto& s) { return InState(s, file, TransferState::GivenUp); });
    const TransferRow* row = RowFor(failed, file);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->state, TransferState::GivenUp);
    // Only the reply code and the space after it are compared; the wording behind them is left
    // open and printed on failure.
    EXPECT_EQ(row->reason.substr(0, 4), "553 ") << row->reason;
    const uint64_t id = row->id;
    auto raised = alerts->Taken();
    // Exactly one alert for one refusal; ASSERT, because raised[0] is read next.
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, UploadAlertKind::GivenUp);
    EXPECT_EQ(raised[0].subject, file);
    EXPECT_EQ(raised[0].reason, row->reason);

    // Neither "Retry now" nor "Remove" applies to a row that is not there.
    EXPECT_FALSE(world.queue.RetryTransfer(id + 1000));
    EXPECT_FALSE(world.queue.RemoveTransfer(id + 1000));
    ASSERT_TRUE(world.queue.RetryTransfer(id));
    auto sent =
        WaitForList(world.queue, [&](const auto& s) { return InState(s, file, TransferState::Done); });
    ASSERT_TRUE(InState(sent, file, TransferState::Done));
    EXPECT_EQ(RowFor(sent, file)->id, id) << "the retried job is the same row";
    // A retry that pushed a new job would leave two rows for this path, and RowFor would show just
    // the first of them. The count rules that out.
    EXPECT_EQ(std::count_if(sent.rows.begin(), sent.rows.end(),
                            [&](const TransferRow& each) { return each.localPath == file; }),
              1);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/page.html")), "<p>");
    // A done row is not retried, only removed.
    EXPECT_FALSE(world.queue.RetryTransfer(id));
    EXPECT_TRUE(world.queue.RemoveTransfer(id));
    EXPECT_EQ(RowFor(world.queue.Transfers(), file), nullptr);
}

TEST(UploadQueueTransfers, JobsOfAnUnreachableServerWaitWithTheReasonAndOneAlertPerOutage) {
    auto server = FtpTestServer::StartPyftpdlib();
    server->Stop();
    UploadWorld world;
    auto alerts = std::make_shared<AlertRecorder>();
    world.queue.SetNotifier(alerts);
    // The login is taken while the server is stopped and the account is not changed again, so
    // after Restart the server must answer to this same login.
    world.AddAccount("site", server->Login());
    const std::string a = world.MakeFile("a.txt", "a");
    const std::string b = world.MakeFile("b.txt", "b");
    world.queue.Push("site", a, "/a.txt");
    world.queue.Push("site", b, "/b.txt");
    world.Start();
    std::string line;
    // The first pause alone is no outage yet: a server that answers the retry never alarms anyone.
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    ASSERT_TRUE(IsRetryLine(line, "site", 1)) << line;
    auto waiting = world.queue.Transfers();
    // Both rows must show the wait and its reason, though the log has given one retry line for the
    // whole account.
    for (const std::string& file : {a, b}) {
        const TransferRow* row = RowFor(waiting, file);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->state, TransferState::Waiting) << file;
        EXPECT_FALSE(row->reason.empty());
        // The pause lasts one second and part of it may be over already, so only the upper limit
        // is certain.
        EXPECT_LE(row->retryIn, 1000ms);
    }
    // Each further retry line means another failed attempt, with a pause twice the last: 1, 2,
    // then 4 seconds. Taking the lines one at a time keeps the test in step with the worker.
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    ASSERT_TRUE(IsRetryLine(line, "site", 2)) << line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    ASSERT_TRUE(IsRetryLine(line, "site", 4)) << line;
    // Four seconds of pause have just begun: both jobs wait, neither is being tried.
    EXPECT_EQ(world.queue.WaitingToRetry(), 2u);
    auto raised = alerts->Taken();
    ASSERT_EQ(raised.size(), 1u) << "one alert for the outage, not one per pause";
    EXPECT_EQ(raised[0].kind, UploadAlertKind::Unreachable);
    EXPECT_EQ(raised[0].subject, "site");

    // "Retry now" ends the pause (the row is waiting), and the server is back.
    server->Restart();
    // Only the row of a is retried, yet the wait below asks for both uploads. The temporary
    // snapshot lives to the end of the statement, so the id can still be read from it.
    ASSERT_TRUE(world.queue.RetryTransfer(RowFor(world.queue.Transfers(), a)->id));
    auto status = world.WaitFor([](const auto& s) { return s.uploaded == 2 && s.pending == 0; });
    EXPECT_EQ(status.uploaded, 2u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/b.txt")), "b");
    // Taken hands out a copy and does not clear the recorder, so the one alert counted here is the
    // outage's own: the recovery has raised none.
    EXPECT_EQ(alerts->Taken().size(), 1u);
}

TEST(UploadQueueTransfers, RemoveTakesAQueuedJobAwayButNotTheOneBeingSent) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    // At 64 KiB/s these 192 KiB take about three seconds, which leaves time for the calls below
    // while the file is still being sent.
    const std::string big = world.MakeFile("big.bin", std::string(192 * 1024, 'b'));
    const std::string later = world.MakeFile("later.txt", "later");
    world.queue.Push("site", big, "/big.bin");
    world.queue.Push("site", later, "/later.txt");
    world.Start();
    auto midway =
        WaitForList(world.queue, [&](const auto& s) { return InState(s, big, TransferState::Uploading); });
    ASSERT_TRUE(InState(midway, big, TransferState::Uploading));
    EXPECT_FALSE(world.queue.RemoveTransfer(RowFor(midway, big)->id));
    EXPECT_FALSE(world.queue.RetryTransfer(RowFor(midway, later)->id)) << "a queued job has nothing to retry";
    // The id comes from the earlier snapshot; that works because an id stays with its job.
    ASSERT_TRUE(world.queue.RemoveTransfer(RowFor(midway, later)->id));
    EXPECT_EQ(RowFor(world.queue.Transfers(), later), nullptr);
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/big.bin")).size(), 192u * 1024);
    EXPECT_FALSE(std::filesystem::exists(server->LocalPath("/later.txt")));
    // A job removed and pushed again is a job like any other.
    world.queue.Push("site", later, "/later.txt");
    world.WaitUntilEmpty();
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/later.txt")), "later");
}

TEST(UploadQueueTransfers, SnapshotsTakenDuringAParallelBurstAreConsistent) {
    // Three connections and a reader that never stops: under TSan this is the race check of the list.
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    // Three connections instead of the default one let several rows change at the same time.
    world.AddAccount("site", server->Login(), 3);
    std::vector<std::string> files;
    // Sizes run from 2000 to 2059 bytes, so no two files are equally long.
    for (int i = 0; i < 60; ++i) {
        files.push_back(world.MakeFile("f" + std::to_string(i) + ".txt", std::string(2000 + i, 'x')));
    }
    std::atomic<bool> stop{false};
    // Only the reader writes this plain vector and the test reads it after the join, so it needs
    // no lock.
    std::vector<std::string> faults;
    // From here to the join the test must not return early, so no ASSERT stands in between:
    // destroying a thread that is still joinable ends the whole process.
    std::thread reader([&] {
        while (!stop.load()) {
            const TransferSnapshot snapshot = world.queue.Transfers(20);
            // The set is new for each snapshot: an id may come back in the next one, but not twice
            // in the same one.
            std::set<uint64_t> ids;
            for (const TransferRow& row : snapshot.rows) {
                if (!ids.insert(row.id).second) {
                    faults.push_back("id twice: " + std::to_string(row.id));
                }
                if (row.state == TransferState::Uploading && row.bytesSent > row.bytesTotal) {
                    faults.push_back("more sent than the file holds: " + row.localPath);
                }
            }
            if (snapshot.progress.filesDone > snapshot.progress.filesTotal) {
                faults.push_back("more files done than in the burst");
            }
            (void)world.queue.Progress();
        }
    });
    // Starting before the pushes lets the list grow while jobs are already being sent and the
    // reader is looking.
    world.Start();
    for (std::size_t i = 0; i < files.size(); ++i) {
        world.queue.Push("site", files[i], "/f" + std::to_string(i) + ".txt");
    }
    auto status = world.WaitFor([&](const auto& s) { return s.uploaded == files.size() && s.pending == 0; });
    // The flag ends the reader after its current round; only after the join may its faults be
    // read.
    stop = true;
    reader.join();
    EXPECT_EQ(status.uploaded, files.size());
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(faults.empty()) << faults.front();
    auto done = world.queue.Transfers();
    // count_if returns a signed number, hence the cast of size(). Without an argument, Transfers
    // has to show all 60 finished rows.
    EXPECT_EQ(std::count_if(done.rows.begin(), done.rows.end(),
                            [](const TransferRow& row) { return row.state == TransferState::Done; }),
              static_cast<long>(files.size()));
}

}  // namespace
}  // namespace harrowdale::test
