// Servers that take fewer connections than the account asks for, and a file the server keeps
// turning away for the moment: the rest of the account's files go on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "upload_world.h"

namespace harrowdale::test {
namespace {

using namespace std::chrono_literals;

std::size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// A server that allows one connection per address answers a second one with "421 Too many
// connections" (over implicit TLS, in plain text where the handshake should be). The connection
// that works carries every file, without a pause, and the log says once why only one is used.
TEST(UploadBusyServer, ARefusedFurtherConnectionLowersTheCountWithoutPausing) {
    for (ServerTls tls : {ServerTls::None, ServerTls::Explicit, ServerTls::Implicit}) {
        SCOPED_TRACE(static_cast<int>(tls));
        auto server = FtpTestServer::StartPyftpdlib({.tls = tls, .maxConnectionsPerAddress = 1});
        TrustTestCertificate trust;
        UploadWorld world;
        world.AddAccount("A", server->Login(), 4);
        constexpr int kFiles = 40;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".html";
            world.queue.Push("A", world.MakeFile(name, name), "/" + name);
        }
        world.Start();
        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.uploaded, static_cast<uint64_t>(kFiles)) << server->Log();
        EXPECT_EQ(status.givenUp, 0u);
        EXPECT_EQ(status.kept, 0u);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".html";
            EXPECT_EQ(ReadLocalFile(server->LocalPath("/" + name)), name);
        }
        const auto lines = world.TakeLines();
        EXPECT_EQ(CountLines(lines, "Server A allows 1 connection: uploading on 1"), 1u);
        EXPECT_EQ(CountLines(lines, "Will retry uploads to A"), 0u);
        EXPECT_EQ(CountLines(lines, "Failed upload"), 0u);
    }
}

// vsftpd's own per-address limit, which turns the further connection away with its own words.
// vsftpd counts a session until its process has gone, a moment after the client left: a connection
// made in that moment (the fixture's check that the port is open, just before) is refused with
// nothing of ours working, which is a pause like any outage. Once one of ours works, none follows.
TEST(UploadBusyServer, VsftpdsPerAddressLimitIsMetTheSameWay) {
    auto server = FtpTestServer::StartVsftpd({.maxPerAddress = 1});
    UploadWorld world;
    world.AddAccount("A", server->Login(), 3);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "v" + std::to_string(i) + ".txt";
        world.queue.Push("A", world.MakeFile(name, name), "/pub/" + name);
    }
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 12u) << server->Log();
    EXPECT_EQ(status.givenUp, 0u);
    const auto lines = world.TakeLines();
    EXPECT_EQ(CountLines(lines, "Server A allows 1 connection: uploading on 1"), 1u);
    const auto said = std::find(lines.begin(), lines.end(), "Server A allows 1 connection: uploading on 1");
    EXPECT_EQ(CountLines(std::vector<std::string>(said, lines.end()), "Will retry uploads to A"), 0u);
}

// A server that is down for every connection is still an outage: the account pauses, and no
// connection count is lowered.
TEST(UploadBusyServer, AnUnreachableServerStillPausesTheAccount) {
    auto server = FtpTestServer::StartPyftpdlib();
    server->Stop();
    UploadWorld world;
    world.AddAccount("A", server->Login(), 3);
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        world.queue.Push("A", world.MakeFile(name, name), std::string("/") + name);
    }
    world.Start();
    std::string line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    EXPECT_TRUE(IsRetryLine(line, "A", 1)) << line;
    server->Restart();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 3u);
    EXPECT_EQ(CountLines(world.TakeLines(), "Server A allows"), 0u);
}

// One file the server answers with 450 every time: the others of the account are all uploaded
// past it on the one connection, and only when it is the last one left does the account pause.
TEST(UploadBusyServer, AFileThatKeepsFailingGoesBehindTheOthers) {
    auto server = FtpTestServer::StartPyftpdlib({.storReply = 450, .storReplyName = ".stuck.html.hwdpart"});
    UploadWorld world;
    world.AddAccount("A", server->Login(), 1);
    const std::string stuck = world.MakeFile("stuck.html", "never");
    world.queue.Push("A", stuck, "/stuck.html");
    constexpr int kOthers = 20;
    for (int i = 0; i < kOthers; ++i) {
        const std::string name = "o" + std::to_string(i) + ".html";
        world.queue.Push("A", world.MakeFile(name, name), "/" + name);
    }
    world.Start();
    auto status =
        world.WaitFor([](const UploadQueueStatus& s) { return s.uploaded == kOthers && s.kept > 0; });
    EXPECT_EQ(status.uploaded, static_cast<uint64_t>(kOthers)) << server->Log();
    EXPECT_EQ(status.pending, 1u);
    EXPECT_EQ(status.givenUp, 0u);
    for (int i = 0; i < kOthers; ++i) {
        const std::string name = "o" + std::to_string(i) + ".html";
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/" + name)), name);
    }
    // The pause's line follows the job's outcome by a moment.
    std::vector<std::string> lines;
    for (auto until = std::chrono::steady_clock::now() + 60s;
         CountLines(lines, "Will retry uploads to A") == 0 && std::chrono::steady_clock::now() < until;) {
        std::string line;
        if (world.queue.Log().WaitTakeOldest(line, 1s)) {
            lines.push_back(line);
        }
    }
    const auto firstPause = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Will retry uploads to A", 0) == 0;
    });
    ASSERT_NE(firstPause, lines.end());
    const auto lastOther = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.rfind("Uploading: ", 0) == 0 && line.find("/o") != std::string::npos;
    });
    ASSERT_NE(lastOther, lines.rend());
    // Every other file went before the account paused for the first time.
    EXPECT_LT(lastOther.base() - lines.begin(), firstPause - lines.begin());
    EXPECT_EQ(CountLines(lines, "Will retry " + stuck + " after the other files: 450 "), 1u);
}

}  // namespace
}  // namespace harrowdale::test
