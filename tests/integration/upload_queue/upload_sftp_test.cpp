// The upload queue over SFTP: host keys not on record, parallel connections, and the server
// faults the retry rules and safe replace answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sftp/known_hosts.h"
#include "support/alert_recorder.h"
#include "support/ssh_servers.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The message is followed through the places it can surface: the log, the raised alert and the
// transfer row must carry the same text. Only then is the key trusted and the waiting job sent.
TEST(UploadQueueSftp, AnUnknownHostKeyHoldsTheJobsUntilItIsTrustedSaidOnce) {
    // Unlike the tests below, nothing here calls home.Trust, so the server's key is not on record
    // when the queue first connects.
    SshTestHome home;
    auto server = SshdTestServer::Start();
    UploadWorld world;
    auto alerts = std::make_shared<AlertRecorder>();
    // Set before Start, so that the alert of the very first attempt is recorded too.
    world.queue.SetNotifier(alerts);
    world.AddAccount("site", server->AccountFor());
    const std::string a = world.MakeFile("a.txt", "a");
    world.queue.Push("site", a, "a.txt");
    world.Start();

    const std::string expected = "Host key of 127.0.0.1:" + std::to_string(server->port()) + " not known (" +
                                 server->hostKeys().front().fingerprint +
                                 "): trust it in the Site Editor or with `harrowdale-cli account trust site`";
    std::string line;
    // This takes the line out of the log, so the TakeLines check further down sees only what was
    // said after it.
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    EXPECT_EQ(line, expected);
    // Several pauses later the job still waits, and nothing more was said.
    auto status = world.WaitFor([](const UploadQueueStatus& s) { return s.kept >= 3; });
    EXPECT_GE(status.kept, 3u);
    EXPECT_EQ(status.givenUp, 0u);
    // Even the usual "Uploading" and "Failed upload" lines are ruled out: an attempt that stops at
    // the host key must not look like an upload that was begun.
    EXPECT_EQ(world.TakeLines(), Lines{});
    const auto raised = alerts->Taken();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, UploadAlertKind::HostKeyUnknown);
    EXPECT_EQ(raised[0].reason, expected);
    const auto rows = world.queue.Transfers().rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reason, expected);
    EXPECT_FALSE(std::filesystem::exists(server->site() + "/a.txt"));
    // OpenSSH's server logs "Accepted" for each login that succeeds. Its absence shows that no
    // attempt got past the unknown key to a completed login.
    EXPECT_EQ(server->Log().find("Accepted"), std::string::npos) << server->Log();

    // The key has to be on record before the retry is asked for, or the new attempt would meet the
    // same unknown key and keep the job again.
    ASSERT_TRUE(TrustHostKey("127.0.0.1", server->port(), server->hostKeys().front().key));
    ASSERT_TRUE(world.queue.RetryTransfer(rows[0].id));
    status = world.WaitFor([](const UploadQueueStatus& s) { return s.uploaded == 1; });
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(ReadLocalFile(server->site() + "/a.txt"), "a");
}

// Three connections share forty files in twelve folders, so several of them may need the same
// missing folder at about the same time. Every file must still arrive whole, and no part name may
// be left behind.
TEST(UploadQueueSftp, ParallelConnectionsMakeTheFoldersOnTheWayAndReplaceSafely) {
    SshTestHome home;
    auto server = SshdTestServer::Start();
    home.Trust(*server);
    UploadWorld world;
    Account account = server->AccountFor();
    account.connections_per_account = 3;
    world.AddAccount("site", account);
    std::vector<std::string> names;
    // The folder pair repeats every 12 files while the file number does not: i = 13 gives
    // d1/e1/f13.txt, in the same folder as d1/e1/f1.txt. No two jobs have the same target.
    for (int i = 0; i < 40; ++i) {
        names.push_back("d" + std::to_string(i % 4) + "/e" + std::to_string(i % 3) + "/f" +
                        std::to_string(i) + ".txt");
    }
    // One target exists beforehand, f0 with older content, so a replacement runs among the
    // thirty-nine new files.
    std::filesystem::create_directories(server->site() + "/d0/e0");
    WriteLocalFile(server->site() + "/d0/e0/f0.txt", "old");
    for (const std::string& name : names) {
        // name[1] is the digit after the "d". The ten files below d0 get an absolute path, and the
        // other thirty a relative one that must end up below the same site folder.
        std::filesystem::create_directories(world.local.path() + "/" + name.substr(0, name.rfind('/')));
        // Relative and absolute remote paths alike.
        const std::string remote = name[1] == '0' ? server->site() + "/" + name : name;
        world.queue.Push("site", world.MakeFile(name, "content of " + name), remote);
    }
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, names.size());
    for (const std::string& name : names) {
        EXPECT_EQ(ReadLocalFile(server->site() + "/" + name), "content of " + name) << name;
        const std::string folder = server->site() + "/" + name.substr(0, name.rfind('/'));
        // Part names carry ".hwd", so one entry containing it means a part was neither renamed nor
        // removed.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().string().find(".hwd"), std::string::npos) << entry.path();
        }
    }
}

// The cases share one server but each has its own queue. File names are not reused between cases,
// so the scan at the end of each also covers what earlier ones left.
TEST(UploadQueueSftp, AFileWhosePartWasOpenedAheadButNotSentLeavesNothingOnTheServer) {
    SshTestHome home;
    auto server = SshdTestServer::Start();
    home.Trust(*server);
    const std::string site = server->site();
    // Each burst on one connection: every file's part is opened while the rename before it is
    // answered. A link (followed nowhere without a watched folder) is skipped after its part was
    // opened; a folder not made yet refuses its open ahead.
    struct Case {
        const char* name;
        std::vector<std::string> files;  // "link:" names a link to the first file
    };
    const std::vector<Case> cases = {
        {"a skipped file between two", {"a.txt", "link:b.txt", "c.txt"}},
        {"a skipped file last", {"d.txt", "link:e.txt"}},
        {"a file in a folder that is made on the way", {"f.txt", "new/g.txt", "new/deeper/h.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadWorld world;
        world.AddAccount("site", server->AccountFor());
        std::size_t sent = 0;
        for (const std::string& name : c.files) {
            if (name.starts_with("link:")) {
                // Drops the five characters of "link:", so "link:b.txt" becomes a link called
                // b.txt.
                const std::string link = world.local.path() + "/" + name.substr(5);
                // The link points at the first file of the case, which was made in an earlier turn
                // of the loop, so it is not skipped merely for dangling. A list must therefore
                // start with a plain file.
                ASSERT_EQ(::symlink((world.local.path() + "/" + c.files[0]).c_str(), link.c_str()), 0);
                world.queue.Push("site", link, site + "/" + name.substr(5));
                continue;
            }
            // Without a slash, rfind gives npos and npos + 1 wraps to 0, so "a.txt" adds no
            // folder. "new/g.txt" gives "new/".
            std::filesystem::create_directories(world.local.path() + "/" +
                                                name.substr(0, name.rfind('/') + 1));
            world.queue.Push("site", world.MakeFile(name, "content of " + name), site + "/" + name);
            ++sent;
        }
        world.Start();
        // A skipped link counts as given up: the first case ends at 2 uploaded + 1 given up = 3
        // files. Waiting for inHand to reach 0 as well keeps the check from running while a job is
        // still being worked on.
        auto status = world.WaitFor([&](const UploadQueueStatus& s) {
            return s.uploaded + s.givenUp == c.files.size() && s.inHand == 0;
        });
        EXPECT_EQ(status.uploaded, sent);
        for (const std::string& name : c.files) {
            if (!name.starts_with("link:")) {
                EXPECT_EQ(ReadLocalFile(site + "/" + name), "content of " + name) << name;
            }
        }
        // Stopped before the folder is scanned, so that no connection is still changing it.
        world.queue.StopWorker();
        std::vector<std::string> leftovers;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
            const std::string name = entry.path().filename().string();
            // b.txt and e.txt are the names of the links; finding either means a link was uploaded
            // after all.
            if (name.find(".hwd") != std::string::npos || name == "b.txt" || name == "e.txt") {
                leftovers.push_back(entry.path().string());
            }
        }
        EXPECT_EQ(leftovers, Lines{});
    }
}

// The pause is set while f0 is being renamed. f0 may finish, but f1, whose part is already open,
// must go back to the waiting jobs and its part must leave the server.
TEST(UploadQueueSftp, AJobTakenAheadWaitsOutAPauseThatCameDuringTheRenameBeforeIt) {
    SshTestHome home;
    // Each rename takes a while: the next file's part has been opened before it began.
    auto server = ScriptedSftpServer::Start({.renameDelay = 0.5});
    home.Trust(*server);
    UploadWorld world;
    world.AddAccount("site", server->AccountFor());
    for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        world.queue.Push("site", world.MakeFile(name, name), "/" + name);
    }
    world.Start();
    const auto until = std::chrono::steady_clock::now() + 60s;
    // The half-second rename leaves ample time for a poll every 5 ms to catch it under way. The
    // deadline ends the loop if the line never comes, and the assertion after it then reports the
    // server's log.
    while (server->Log().find("renaming /.f0.txt.hwdpart") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(server->Log().find("renaming /.f0.txt.hwdpart"), std::string::npos) << server->Log();
    world.queue.SetActive(false);
    // Both conditions are needed: the rename has been answered and the job taken ahead has been
    // handed back, which gives 1 uploaded + 2 pending = 3.
    auto status = world.WaitFor([](const UploadQueueStatus& s) { return s.inHand == 0 && !s.inPass; });
    EXPECT_EQ(status.uploaded, 1u) << "only the file being renamed goes on";
    EXPECT_EQ(status.pending, 2u);
    EXPECT_EQ(ReadLocalFile(server->root() + "/f0.txt"), "f0.txt");
    for (const auto& entry : std::filesystem::directory_iterator(server->root())) {
        EXPECT_EQ(entry.path().filename().string().find(".hwd"), std::string::npos) << entry.path();
    }

    world.queue.SetActive(true);
    status = world.WaitUntilEmpty();
    // The count runs on across the pause: f0 from before it, plus f1 and f2.
    EXPECT_EQ(status.uploaded, 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        EXPECT_EQ(ReadLocalFile(server->root() + "/" + name), name);
    }
}

struct FaultCase {
    const char* name;
    ScriptedSftpOptions options;
};

// Each block has its own home, server and queue, so a pause or a refusal learned in one cannot
// affect the next.
TEST(UploadQueueSftp, ServerFaultsFollowTheRetryRulesAndNeverCostTheOldFile) {
    // 2 MiB is well beyond the 256 KiB and 512 KiB at which the servers below fail, so both faults
    // strike in the middle of the file.
    const std::string content(2 << 20, 'n');
    {
        SCOPED_TRACE("a rename refused: the file goes up in place, said once");
        SshTestHome home;
        auto server = ScriptedSftpServer::Start({.refuseRename = true});
        home.Trust(*server);
        UploadWorld world;
        world.AddAccount("site", server->AccountFor());
        WriteLocalFile(server->root() + "/page.html", "old");
        const std::string file = world.MakeFile("page.html", "new");
        world.queue.Push("site", file, "/page.html");
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, 1u);
        EXPECT_EQ(ReadLocalFile(server->root() + "/page.html"), "new");
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/.page.html.hwdpart"));
        const Lines lines = world.TakeLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Renaming refused by site, uploading in place: Renaming is not allowed here"),
                  lines.end())
            << ::testing::PrintToString(lines);
    }
    {
        SCOPED_TRACE("a write refused midway: given up with the server's words, the old file kept");
        SshTestHome home;
        auto server = ScriptedSftpServer::Start({.refuseWriteAfter = 256 * 1024});
        home.Trust(*server);
        UploadWorld world;
        world.AddAccount("site", server->AccountFor());
        WriteLocalFile(server->root() + "/big.bin", "old");
        const std::string file = world.MakeFile("big.bin", content);
        world.queue.Push("site", file, "/big.bin");
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.givenUp, 1u);
        EXPECT_EQ(ReadLocalFile(server->root() + "/big.bin"), "old");
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/.big.bin.hwdpart"));
        // The exact list also shows that no retry line was written: a refused write ends the job
        // instead of pausing the account.
        EXPECT_EQ(world.TakeLines(),
                  (Lines{UploadingLine(file, "/big.bin"), FailedLine(file, "/big.bin"), "Quota exceeded"}));
    }
    {
        SCOPED_TRACE("the connection dropped mid-file: kept, then sent, the old file there meanwhile");
        SshTestHome home;
        // With dropOnce the fault does not come back, so the second try can complete.
        auto server = ScriptedSftpServer::Start({.dropAfter = 512 * 1024, .dropOnce = true});
        home.Trust(*server);
        UploadWorld world;
        world.AddAccount("site", server->AccountFor());
        WriteLocalFile(server->root() + "/big.bin", "old");
        const std::string file = world.MakeFile("big.bin", content);
        world.queue.Push("site", file, "/big.bin");
        world.Start();
        auto kept = world.WaitFor([](const UploadQueueStatus& s) { return s.kept >= 1; });
        EXPECT_EQ(kept.kept, 1u);
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, 1u);
        // A plain comparison, because EXPECT_EQ would print megabytes of content on a mismatch.
        EXPECT_TRUE(ReadLocalFile(server->root() + "/big.bin") == content);
    }
    {
        SCOPED_TRACE("a silent server: a time-out, the job kept, and stopping does not wait");
        SshTestHome home;
        auto server = ScriptedSftpServer::Start({.silentAfterLogin = true});
        home.Trust(*server);
        UploadWorld world;
        ConnectionTimeouts timeouts = TestTimeouts();
        // Shortened so that the silence turns into a time-out after about a second; it must be set
        // before the worker starts connecting.
        timeouts.reply = 1s;
        world.queue.SetTimeouts(timeouts);
        world.AddAccount("site", server->AccountFor());
        world.queue.Push("site", world.MakeFile("c.txt", "x"), "/c.txt");
        world.Start();
        // Waiting for the pass to end as well lets the retry line be written before the log is
        // read.
        auto status = world.WaitFor([](const UploadQueueStatus& s) { return s.kept > 0 && !s.inPass; });
        EXPECT_EQ(status.kept, 1u);
        EXPECT_EQ(status.givenUp, 0u);
        const Lines lines = world.TakeLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(IsRetryLine(lines.back(), "site", 1)) << lines.back();
        world.queue.StopWorker();
        EXPECT_FALSE(world.queue.Status().workerRunning);
    }
}

}  // namespace
}  // namespace harrowdale::test
