// Files and names that try to make the upload do something else: a FIFO, a file named like our
// part files, names too long for a part name beside them, folder names ending in a space, a file
// whose account is missing for a moment, and a job dropped after it left a part on the server.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "servers/account_store.h"
#include "upload/part_file.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::vector<std::string> PartFilesOn(const FtpTestServer& server) {
    std::vector<std::string> parts;
    for (const auto& entry : fs::recursive_directory_iterator(server.LocalPath("/"))) {
        if (entry.path().filename().string().ends_with(".hwdpart")) {
            parts.push_back(entry.path().string());
        }
    }
    return parts;
}

// A private key outside every watched folder, and the check that it never reached the server.
struct KeyOutside {
    KeyOutside() { WriteLocalFile(path, "PRIVATE KEY"); }
    static void ExpectNotOn(const FtpTestServer& server) {
        for (const auto& entry : fs::recursive_directory_iterator(server.LocalPath("/"))) {
            EXPECT_EQ(ReadLocalFile(entry.path().string()).find("PRIVATE KEY"), std::string::npos)
                << entry.path();
        }
    }
    TempDir home;
    std::string path = home.path() + "/id_rsa";
};

// A FIFO would block its connection in open() for good; a file named like a part file would put
// its bytes on another file's part name. Both are skipped with a line, and the file after them
// still goes up on the same connection.
TEST(UploadHostileFiles, AFifoAndAPartNamedFileAreSkippedWithALine) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string fifo = world.local.path() + "/pipe.html";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string page = world.MakeFile("index.html", "the page");
    const std::string forged = world.MakeFile(".index.html.hwdpart", "forged");
    const std::string after = world.MakeFile("after.html", "after");
    world.queue.Push("site", fifo, "/pipe.html", 0, world.local.path());
    world.queue.Push("site", page, "/index.html", 0, world.local.path());
    world.queue.Push("site", forged, "/.index.html.hwdpart", 0, world.local.path());
    world.queue.Push("site", after, "/after.html", 0, world.local.path());
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 2u);
    EXPECT_EQ(status.givenUp, 2u);
    const Lines lines = world.TakeLines();
    EXPECT_EQ(lines, (Lines{"Skipped: " + fifo + " is not a regular file", UploadingLine(page, "/index.html"),
                            "Skipped: " + forged + " is named like a part file",
                            UploadingLine(after, "/after.html")}));
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/index.html")), "the page");
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/after.html")), "after");
    EXPECT_FALSE(fs::exists(server->LocalPath("/pipe.html")));
    EXPECT_TRUE(PartFilesOn(*server).empty());
}

// The link rule is checked on the file that is sent: a plain page swapped for a link to a key
// while its connection logs in, or while the page goes up, never sends the key. Swapped before the
// file is opened, the link is what is checked; swapped after, the page's bytes are sent and the
// look at the name when it ends finds the link. Either way the link is skipped with its line.
TEST(UploadHostileFiles, APageSwappedForALinkNeverSendsTheLinksTarget) {
    struct Case {
        const char* name;
        PyftpdlibOptions options;
        bool midway;  // else while the connection logs in
    };
    const std::vector<Case> cases = {
        {"while logging in", {.slowLogin = true}, false},
        {"midway", {.slowData = true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = FtpTestServer::StartPyftpdlib(c.options);
        UploadWorld world;
        world.AddAccount("site", server->Login());
        KeyOutside outside;
        const std::string& key = outside.path;
        // Large enough for the slow server to hold the transfer back (see the worker tests).
        const std::string page(192 * 1024, 'p');
        const std::string path = world.MakeFile("page.html", page);
        world.queue.Push("site", path, "/page.html", 0, world.local.path());
        world.Start();
        const std::string part = server->LocalPath(PartFilePath("/page.html"));
        auto moment = [&] {
            return c.midway ? !ReadLocalFile(part).empty()
                            : server->Log().find("PASS waits") != std::string::npos;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!moment() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(moment()) << server->Log();
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink(key.c_str(), path.c_str()), 0);
        world.queue.Push("site", path, "/page.html", 0, world.local.path());  // the link's own event

        auto status = world.WaitUntilEmpty();
        EXPECT_EQ(status.pending, 0u);
        const Lines lines = world.TakeLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Skipped link: " + path + " points to " + key +
                                    ", outside the watched folder " + world.local.path())
            << ::testing::PrintToString(lines);
        KeyOutside::ExpectNotOn(*server);
        EXPECT_TRUE(PartFilesOn(*server).empty());
    }
}

// A push of a file whose job is queued or in a connection's hands is never lost as a repeat: the
// file is looked at once more. Here the name changes identity while the job waits out a retry
// pause, or while its connection removes the part an earlier try left (the file was deleted, so
// nothing is read). A link to a key outside the folder is skipped with its line and never sent; a
// real file in its place, then or later, is uploaded.
TEST(UploadHostileFiles, ANameThatChangesWhileItsJobIsQueuedOrInHandIsLookedAtAgain) {
    struct Case {
        const char* name;
        PyftpdlibOptions options;
        bool inHand;  // false: swapped while the job waits to retry
        bool asLink;  // else: a real file comes back
    };
    const std::vector<Case> cases = {
        {"waiting to retry, swapped for a link", {.storReply = 450, .storReplyCount = 1}, false, true},
        {"in hand, back as a link", {.dropDataOnce = true, .slowDele = true}, true, true},
        {"in hand, back as a file", {.dropDataOnce = true, .slowDele = true}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = FtpTestServer::StartPyftpdlib(c.options);
        UploadWorld world;
        world.AddAccount("site", server->Login());
        KeyOutside outside;
        const std::string& key = outside.path;
        // Large enough for the dropped data connection to cut it midway.
        const std::string path = world.MakeFile("big.bin", std::string(4 * 1024 * 1024, 'b'));
        auto push = [&] { world.queue.Push("site", path, "/big.bin", 0, world.local.path()); };
        push();
        world.Start();
        auto status = world.WaitFor([](const auto& s) { return s.kept >= 1; });
        ASSERT_EQ(status.kept, 1u) << ::testing::PrintToString(world.TakeLines());
        ASSERT_EQ(::unlink(path.c_str()), 0);
        if (c.inHand) {
            // The next try finds the file gone and removes its part: the moment the server has the
            // DELE, the connection has the job in hand.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (server->Log().find(" waits") == std::string::npos &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_NE(server->Log().find(" waits"), std::string::npos) << server->Log();
        }
        if (c.asLink) {
            ASSERT_EQ(::symlink(key.c_str(), path.c_str()), 0);
        } else {
            WriteLocalFile(path, "back");
        }
        push();  // the new name's own event
        status = world.WaitUntilEmpty();
        EXPECT_EQ(status.pending, 0u);
        const Lines lines = world.TakeLines();
        if (c.asLink) {
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "Skipped link: " + path + " points to " + key +
                                    ", outside the watched folder " + world.local.path()),
                      lines.end())
                << ::testing::PrintToString(lines);
            KeyOutside::ExpectNotOn(*server);
            // A real file in the link's place later is an ordinary new save.
            ASSERT_EQ(::unlink(path.c_str()), 0);
            WriteLocalFile(path, "real change");
            push();
            world.WaitUntilEmpty();
            EXPECT_EQ(ReadLocalFile(server->LocalPath("/big.bin")), "real change");
        } else {
            EXPECT_EQ(ReadLocalFile(server->LocalPath("/big.bin")), "back")
                << ::testing::PrintToString(lines);
        }
        EXPECT_TRUE(PartFilesOn(*server).empty());
    }
}

// The server's file system takes names of up to 255 bytes; ".NAME.hwdpart" is 9 longer. Every
// name it takes goes up with safe replace, under a part name of its own.
TEST(UploadHostileFiles, NamesUpToTheServersLimitAreUploadedWithSafeReplace) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::vector<std::size_t> lengths = {100, 101, 246, 247, 250, 255};
    std::vector<std::string> names;
    for (std::size_t length : lengths) {
        std::string name(length - 5, 'a' + static_cast<char>(length % 26));
        name += ".html";
        names.push_back(name);
        world.queue.Push("site", world.MakeFile(name, std::to_string(length)), "/" + name);
    }
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, lengths.size()) << ::testing::PrintToString(world.TakeLines());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/" + names[i])), std::to_string(lengths[i]));
    }
    EXPECT_TRUE(PartFilesOn(*server).empty());
}

// MKD and STOR follow one rule: a folder named "a " holds the file, and a remote folder typed with
// spaces at its ends loses them before it becomes part of the path (see the dispatch tests).
TEST(UploadHostileFiles, AFolderNameEndingInASpaceIsMadeAndHoldsTheFile) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string file = world.MakeFile("x.html", "spaced");
    world.queue.Push("site", file, "/site/a /b  /x.html");
    world.Start();
    auto status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 1u) << ::testing::PrintToString(world.TakeLines());
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/site/a /b  /x.html")), "spaced");
    EXPECT_FALSE(fs::exists(server->LocalPath("/site/a")));
}

// An account missing for a moment (the store being edited by hand) costs the files nothing: they
// wait, a line says so once, and the pass after the account is back sends them.
TEST(UploadHostileFiles, JobsWaitForAMissingAccountAndGoWhenItIsBack) {
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    std::vector<std::string> files;
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        files.push_back(world.MakeFile(name, name));
        world.queue.Push("site", files.back(), std::string("/") + name);
    }
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.passes >= 2; });
    EXPECT_EQ(status.noAccount, 3u);
    EXPECT_EQ(status.pending, 3u);
    EXPECT_EQ(status.givenUp, 0u);
    EXPECT_EQ(world.TakeLines(), (Lines{"No server named site: 3 files not uploaded"}));

    world.AddAccount("site", server->Login());
    status = world.WaitUntilEmpty();
    EXPECT_EQ(status.uploaded, 3u);
    EXPECT_EQ(status.noAccount, 0u);
    for (const char* name : {"a.html", "b.html", "c.html"}) {
        EXPECT_EQ(ReadLocalFile(server->LocalPath(std::string("/") + name)), name);
    }
}

// A large upload cut midway leaves its part on the server for the next try to overwrite; when the
// local file is deleted before that try, the job is dropped, and its part goes with it.
TEST(UploadHostileFiles, ADroppedJobRemovesThePartItLeftOnTheServer) {
    auto server = FtpTestServer::StartPyftpdlib({.dropDataOnce = true});
    UploadWorld world;
    world.AddAccount("site", server->Login());
    const std::string path = world.MakeFile("big.bin", std::string(4 * 1024 * 1024, 'b'));
    world.queue.Push("site", path, "/big.bin");
    world.Start();
    auto status = world.WaitFor([](const auto& s) { return s.kept >= 1; });
    ASSERT_EQ(status.kept, 1u) << ::testing::PrintToString(world.TakeLines());
    const std::string part = server->LocalPath(PartFilePath("/big.bin"));
    ASSERT_TRUE(fs::exists(part)) << server->Log();
    ASSERT_EQ(::unlink(path.c_str()), 0);

    status = world.WaitUntilEmpty();
    EXPECT_EQ(status.pending, 0u);
    EXPECT_EQ(status.uploaded, 0u);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(server->LocalPath("/big.bin")));
}

}  // namespace
}  // namespace harrowdale::test
