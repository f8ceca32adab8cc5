// The upload thread against a real server: connections per pass, busy files, duplicates during an
// upload, and stopping while a transfer runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "upload_world.h"

namespace harrowdale::test {
namespace {

using Lines = std::vector<std::string>;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(UploadWorker, OneConnectionPerAccountPerPass) {
    auto first = FtpTestServer::StartVsftpd();
    auto second = FtpTestServer::StartVsftpd();
    UploadWorld world;
    world.AddAccount("first", first->Login());
    world.AddAccount("second", second->Login());
    world.queue.Push("first", world.MakeFile("1.txt", "1"), "/pub/1.txt");
    world.queue.Push("second", world.MakeFile("2.txt", "2"), "/pub/2.txt");
    world.queue.Push("first", world.MakeFile("3.txt", "3"), "/pub/3.txt");
    world.queue.Push("first", world.MakeFile("4.txt", "4"), "pub/4.txt");  // relative to the login folder
    world.Start();
    auto status = world.WaitUntilEmpty();
    ASSERT_EQ(status.uploaded, 4u) << ::testing::PrintToString(world.TakeLines());
    EXPECT_EQ(status.passes, 1u);
    // vsftpd logs every command; one USER per login. (The fixture's start-up probe connects without one.)
    EXPECT_EQ(Count(first->Log(), "\"USER "), 1u) << first->Log();
    EXPECT_EQ(Count(second->Log(), "\"USER "), 1u) << second->Log();
    EXPECT_EQ(ReadLocalFile(first->LocalPath("/pub/4.txt")), "4");

    // The next pass logs in afresh: no connection outlives its pass.
    world.queue.Push("first", world.MakeFile("5.txt", "5"), "/pub/5.txt");
    world.WaitFor([](const auto& s) { return s.uploaded == 5 && !s.inPass; });
    EXPECT_EQ(Count(first->Log(), "\"USER "), 2u) << first->Log();
}

TEST(UploadWorker, FileOpenForWritingWaitsUntilClosed) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string path = world.MakeFile("growing.log", "first half");
    int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    world.queue.Push("site", path, "/growing.log");
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.passes >= 2; });
    EXPECT_GE(status.passes, 2u);
    EXPECT_EQ(status.pending, 1u);
    EXPECT_TRUE(world.TakeLines().empty());

    ASSERT_EQ(::write(writer, " second half", 12), 12);
    ::close(writer);
    status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/growing.log")), "first half second half");
}

TEST(UploadWorker, PushDuringTheUploadOfTheSameFileIsDropped) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string path = world.MakeFile("slow.bin", std::string(256 * 1024, 's'));
    world.queue.Push("site", path, "/slow.bin");
    world.Start();
    std::string line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, std::chrono::seconds(30)));
    ASSERT_EQ(line, UploadingLine(path, "/slow.bin"));
    // The job stays queued while it is worked on, so this is a duplicate.
    world.queue.Push("site", path, "/slow.bin");
    EXPECT_EQ(world.queue.Status().wakeups, 1u);
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_TRUE(world.TakeLines().empty());
}

TEST(UploadWorker, StopWorkerWaitsForTheRunningUploadAndDiscardsTheRest) {
    auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string content(256 * 1024, 'l');
    const std::string path = world.MakeFile("long.bin", content);
    world.queue.Push("site", path, "/long.bin");
    world.queue.Push("site", world.MakeFile("next.txt", "n"), "/next.txt");
    world.Start();
    std::string line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, std::chrono::seconds(30)));
    ASSERT_EQ(line, UploadingLine(path, "/long.bin"));

    world.queue.StopWorker();
    auto status = world.queue.Status();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(status.pending, 0u);
    EXPECT_FALSE(status.workerRunning);
    EXPECT_TRUE(ReadLocalFile(server->LocalPath("/long.bin")) == content);
    EXPECT_FALSE(::access(server->LocalPath("/next.txt").c_str(), F_OK) == 0);
}

TEST(UploadWorker, JobsOfAStoppedProjectDoNotComeBack) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    world.queue.SetActive(false);
    world.Start();
    world.queue.Push("site", world.MakeFile("old.txt", "o"), "/old.txt");
    world.queue.StopWorker();
    world.queue.SetActive(true);
    world.Start();
    world.queue.Push("site", world.MakeFile("new.txt", "n"), "/new.txt");
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/new.txt")), "n");
    EXPECT_FALSE(::access(server->LocalPath("/old.txt").c_str(), F_OK) == 0);
}

}  // namespace
}  // namespace harrowdale::test
