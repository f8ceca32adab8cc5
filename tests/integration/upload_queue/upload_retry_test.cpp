// Failures that may pass keep their jobs and pause the account; the others give the job up with
// the reason. Broken connections are replaced before the next job uses them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

std::string NextLine(UploadWorld& world) {
    std::string line;
    return world.queue.Log().WaitTakeOldest(line, 60s) ? line : "(no line)";
}

TEST(UploadRetry, UnreachableServerKeepsTheJobsAndOneLinePerPauseSaysSo) {
    // With several connections the jobs are handed out in the same moment and every connection
    // meets the outage: it is still one outage, one pause.
    for (uint32_t connections : {1u, 3u}) {
        SCOPED_TRACE(connections);
        auto server = FtpTestServer::StartPyftpdlib();
        server->Stop();
        UploadWorld world;
        world.AddAccount("site", server->Login(), connections);
        std::vector<std::string> files;
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            files.push_back(world.MakeFile(name, name));
            world.queue.Push("site", files.back(), std::string("/") + name);
        }
        world.Start();
        // Three jobs, one account: one line for each pause, never one for each job. The pause grows,
        // and the second one starts only when the first has passed.
        const std::string first = NextLine(world);
        const auto firstAt = std::chrono::steady_clock::now();
        EXPECT_TRUE(IsRetryLine(first, "site", 1)) << first;
        const std::string second = NextLine(world);
        EXPECT_GE(std::chrono::steady_clock::now() - firstAt, std::chrono::milliseconds(900)) << second;
        EXPECT_TRUE(IsRetryLine(second, "site", 2)) << second;
        EXPECT_EQ(world.queue.Status().pending, 3u);
        EXPECT_EQ(world.queue.Status().givenUp, 0u);

        server->Restart();
        auto status =
            world.WaitFor([](const auto& s) { return s.uploaded == 3 && s.pending == 0 && !s.inPass; });
        EXPECT_EQ(status.uploaded, 3u);
        EXPECT_EQ(status.givenUp, 0u);
        EXPECT_EQ(world.queue.WaitingToRetry(), 0u);
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            EXPECT_EQ(ReadLocalFile(server->LocalPath(std::string("/") + name)), name);
        }
        // Had the restart been slow, another pause may have begun first; then the three uploads, in
        // their order when one connection sends them.
        Lines uploads;
        for (const auto& line : world.TakeLines()) {
            if (line.rfind("Will retry uploads to site in ", 0) != 0) {
                uploads.push_back(line);
            }
        }
        const Lines inOrder{UploadingLine(files[0], "/1.txt"), UploadingLine(files[1], "/2.txt"),
                            UploadingLine(files[2], "/3.txt")};
        if (connections == 1) {
            EXPECT_EQ(uploads, inOrder);
        } else {
            EXPECT_TRUE(std::is_permutation(uploads.begin(), uploads.end(), inOrder.begin(), inOrder.end()));
        }
    }
}

TEST(UploadRetry, EveryTransientReplyToStorKeepsTheJob) {
    for (int code : {421, 425, 450, 451, 452}) {
        SCOPED_TRACE(code);
        auto server = FtpTestServer::StartPyftpdlib({.storReply = code, .storReplyCount = 1});
        UploadWorld world;
        world.AddAccount("site", server->Login());
        const std::string file = world.MakeFile("c.txt", "content");
        world.queue.Push("site", file, "/c.txt");
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, 1u);
        EXPECT_EQ(status.kept, 1u);
        EXPECT_EQ(status.givenUp, 0u);
        const std::string reply =
            std::to_string(code) + " Scripted reply " + std::to_string(code) + " to STOR.";
        EXPECT_EQ(world.TakeLines(),
                  (Lines{UploadingLine(file, "/c.txt"), FailedLine(file, "/c.txt"),
                         "Will retry uploads to site in 1 s: " + reply, UploadingLine(file, "/c.txt")}));
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/c.txt")), "content");
    }
}

TEST(UploadRetry, RefusedLoginGivesTheJobUpWithTheServersWords) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    FtpLogin login = server->Login();
    login.password = "wrong";
    world.AddAccount("site", login);
    const std::string file = world.MakeFile("c.txt", "x");
    world.queue.Push("site", file, "/c.txt");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.givenUp, 1u);
    EXPECT_EQ(status.kept, 0u);
    auto lines = world.TakeLines();
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Failed upload: " + file + " to /c.txt on site");
    EXPECT_EQ(lines[1], WinInetErrorText(kErrorInternetLoginFailure));
    EXPECT_EQ(lines[2].substr(0, 4), "530 ") << lines[2];
}

TEST(UploadRetry, AConnectionTheServerClosedIsReplacedBeforeTheNextJob) {
    // The server hangs up right after the first upload; the jobs after it go to other folders, so
    // each needs the connection for its directory step.
    auto server = FtpTestServer::StartPyftpdlib({.closeAfterUpload = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::vector<std::string> remotes = {"/a/1.txt", "/b/2.txt", "/c/3.txt"};
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        world.queue.Push("site", world.MakeFile(std::to_string(i + 1) + ".txt", remotes[i]), remotes[i]);
    }
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.uploaded + s.givenUp == 3 && !s.inPass; });
    EXPECT_EQ(status.uploaded, 3u);
    EXPECT_EQ(status.givenUp, 0u);
    for (const auto& remote : remotes) {
        EXPECT_EQ(ReadLocalFile(server->LocalPath(remote)), remote);
    }
    for (const auto& line : world.TakeLines()) {
        EXPECT_EQ(line.find("Unable to create directory"), std::string::npos) << line;
    }
    if (HasFailure()) {
        std::cerr << server->Log();
    }
}

TEST(UploadRetry, RelativePathsStayInTheLoginFolderWhenTheServerWillNotSayWhereThatIs) {
    auto server = FtpTestServer::StartPyftpdlib({.refusePwd = true, .loginFolder = "/home"});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    world.queue.Push("site", world.MakeFile("c.txt", "c"), "c.txt");
    // An absolute path leaves the login folder; the relative one after it must not follow.
    world.queue.Push("site", world.MakeFile("x.txt", "x"), "/abs/x.txt");
    world.queue.Push("site", world.MakeFile("d.txt", "d"), "rel/sub/d.txt");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 3u) << ::testing::PrintToString(world.TakeLines());
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/home/c.txt")), "c");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/abs/x.txt")), "x");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/home/rel/sub/d.txt")), "d");
    if (HasFailure()) {
        std::cerr << server->Log();
    }
}

}  // namespace
}  // namespace harrowdale::test
