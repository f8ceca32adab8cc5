// The upload thread against a real server: connections per pass, busy files, duplicates during an
// upload, and stopping while a transfer runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "upload/part_file.h"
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

TEST(UploadWorker, AFileSavedDuringItsUploadIsSentAgain) {
    struct Case {
        const char* what;
        bool rewrite;  // the content changes: shorter, in place or by a rename over the file
        bool byRename;
        bool push;        // the watcher reports the save
        bool changeSeen;  // the upload itself notices the change
    };
    const std::vector<Case> cases = {
        {"rewritten shorter and reported", true, false, true, true},
        {"rewritten shorter, not reported yet", true, false, false, true},
        {"new file renamed over it and reported", true, true, true, true},
        // Closed after writing nothing new: the report alone asks for the upload.
        {"reported, content the same", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = FtpTestServer::StartPyftpdlib({.slowData = true});
        UploadWorld world;
        world.AddAccount("site", server->Login());
        // The slow server holds a transfer back only once it has read 64 KiB past its first
        // 64 KiB or so; with 128 KiB read in unlucky pieces it never does, and the upload is over
        // before anything can be saved during it. 192 KiB always holds it back.
        const std::string original(192 * 1024, 'o');
        const std::string path = world.MakeFile("slow.bin", original);
        world.queue.Push("site", path, "/slow.bin");
        world.Start();
        // The transfer is under way once the server has some of the file (in its part file).
        const std::string remote = server->LocalPath("/slow.bin");
        const std::string part = server->LocalPath(PartFilePath("/slow.bin"));
        // Generous: a loaded machine may need a retry or two before the server answers; the
        // deadline only ends a test that would hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (ReadLocalFile(part).empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(ReadLocalFile(part).empty())
            << "remote: " << ReadLocalFile(remote).size() << " bytes; activity:\n"
            << ::testing::PrintToString(world.TakeLines()) << "\nserver log:\n"
            << server->Log();

        // The report is pushed first: a shorter file ends the transfer early, and a report that
        // came after that would belong to the next upload (and rightly ask for a third).
        if (c.push) {
            world.queue.Push("site", path, "/slow.bin");
        }
        const std::string saved = c.rewrite ? std::string(32 * 1024, 'n') : original;
        if (c.byRename) {
            WriteLocalFile(path + ".new", saved);
            ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        } else if (c.rewrite) {
            WriteLocalFile(path, saved);
        }
        auto status = world.WaitFor([](const auto& s) { return s.pending == 0 && !s.inPass; });
        EXPECT_EQ(status.pending, 0u);
        EXPECT_EQ(status.resent, 1u);
        EXPECT_TRUE(ReadLocalFile(remote) == saved) << ReadLocalFile(remote).size() << " bytes on the server";
        Lines expected{UploadingLine(path, "/slow.bin")};
        if (c.changeSeen) {
            expected.push_back("Changed during upload, sending again: " + path);
        }
        expected.push_back(UploadingLine(path, "/slow.bin"));
        EXPECT_EQ(world.TakeLines(), expected);
    }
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
