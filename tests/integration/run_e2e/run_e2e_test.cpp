// harrowdale-cli run as a user runs it: a real process, a config folder of its own, accounts and
// projects made with the CLI, files saved the ways editors save them, real servers on 127.0.0.1.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kCannotConnect[] = "The attempt to connect to the server failed.";
constexpr char kRetryLine[] = "Will retry uploads to Site in ";

class RunEndToEnd : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        site_ = std::make_unique<E2eSite>(StartServer(GetParam()));
        run_ = site_->Run();
        ASSERT_TRUE(site_->WaitUntilUploading(*run_)) << run_->Out() << run_->Err();
        ASSERT_TRUE(run_->Running()) << run_->Err();
    }

    void TearDown() override {
        if (run_ && run_->Running()) {
            run_->Signal(SIGTERM);
            EXPECT_EQ(run_->WaitExit(), 0) << run_->Err();
        }
        if (HasFailure() && run_) {
            std::cerr << "--- harrowdale-cli run stdout:\n"
                      << run_->Out() << "--- stderr:\n"
                      << run_->Err() << "--- server log:\n"
                      << site_->server->Log();
        }
    }

    std::string Local(const std::string& name) const { return site_->watched + "/" + name; }

    std::unique_ptr<E2eSite> site_;
    std::unique_ptr<CliProcess> run_;
};

TEST_P(RunEndToEnd, SavesOfEveryKindArriveByteIdentical) {
    std::map<std::string, std::string> expected;
    auto save = [&](const std::string& name, const std::string& content) {
        expected[name] = content;
        WriteFile(Local(name), content);
    };

    // A temporary file that stays: the filter skips it, so it must never reach the server.
    WriteFile(Local("scratch.tmp"), Content(100, 1));

    // First versions, then each file saved again a different way.
    save("inplace.bin", Content(300 * 1024, 2));
    save("renamed.html", Content(5000, 3));
    save("backup.txt", Content(7000, 4));
    save("empty.txt", "");
    for (const auto& [name, content] : expected) {
        ASSERT_TRUE(WaitUntil([&] { return site_->Arrived(name, content); })) << name;
    }

    // In place: truncate and write, shorter than before.
    save("inplace.bin", Content(200 * 1024 + 7, 5));
    // Temporary file, then rename over the original.
    expected["renamed.html"] = Content(6000, 6);
    WriteFile(Local("renamed.html.tmp"), expected["renamed.html"]);
    fs::rename(Local("renamed.html.tmp"), Local("renamed.html"));
    // Original renamed to a backup, then the new version written under the old name.
    fs::rename(Local("backup.txt"), Local("backup.txt~"));
    expected["backup.txt~"] = Content(7000, 4);
    save("backup.txt", Content(9000, 7));
    // A new subfolder with files in it.
    fs::create_directory(Local("fresh"));
    for (int i = 0; i < 3; ++i) {
        save("fresh/file" + std::to_string(i) + ".dat", Content(1000 + i, 10 + i));
    }
    // mkdir -p and many files at every level, written as fast as we can.
    fs::create_directories(Local("deep/a/b/c"));
    const char* levels[] = {"deep", "deep/a", "deep/a/b", "deep/a/b/c"};
    for (int i = 0; i < 100; ++i) {
        save(std::string(levels[i % 4]) + "/n" + std::to_string(i) + ".txt", Content(100 + i * 37, 100 + i));
    }

    for (const auto& [name, content] : expected) {
        EXPECT_TRUE(WaitUntil([&] { return site_->Arrived(name, content); })) << name;
    }
    EXPECT_FALSE(fs::exists(site_->Remote("scratch.tmp")));
    EXPECT_FALSE(fs::exists(site_->Remote("renamed.html.tmp")));
    EXPECT_EQ(run_->CountLinesWith(".tmp"), 0u) << run_->Out();
    EXPECT_EQ(run_->CountLinesWith("Failed upload"), 0u) << run_->Out();
}

TEST_P(RunEndToEnd, AFileStillBeingWrittenArrivesOnlyComplete) {
    const std::string content = Content(12 * 16 * 1024, 42);
    const std::string local = Local("slow.bin");
    const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The writer keeps the file open for over a second and a half, writing in pieces; every piece
    // is reported as a change while the file is open.
    for (std::size_t offset = 0; offset < content.size(); offset += 16 * 1024) {
        ASSERT_EQ(::write(fd, content.data() + offset, 16 * 1024), 16 * 1024);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(fs::exists(site_->Remote("slow.bin"))) << "uploaded while still open, at " << offset;
    }
    EXPECT_EQ(run_->CountLinesWith("Uploading: " + local), 0u) << run_->Out();
    ::close(fd);

    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("slow.bin", content); }));
}

// The burst goes out through a server that dies and comes back: the files wait, the account
// pauses with one line per pause, and every file arrives once the server is back.
TEST_P(RunEndToEnd, ServerStoppedAndRestartedDuringABurst) {
    // Made now, so its watch is in place long before the burst (a folder's first scan and the
    // burst's own reports could otherwise queue a file twice).
    fs::create_directory(Local("burst"));
    // Down before the files come: the jobs wait for the server.
    site_->server->Stop();
    // A pass keeps its connection a moment for the next file of a burst, and vsftpd's session
    // process outlives its listener: let the probe's pass end, so the jobs below need a new
    // connection.
    ASSERT_TRUE(WaitUntil([&] { return !ConnectedTo(site_->server->port()); })) << run_->Out();
    constexpr int kWhileDown = 4;
    for (int i = 0; i < kWhileDown; ++i) {
        WriteByRename(Local("down" + std::to_string(i) + ".txt"), Content(500, 200 + i));
    }
    // One line for each pause, whatever the number of files waiting.
    ASSERT_TRUE(run_->WaitForLineWith(std::string(kRetryLine) + "2 s: "));
    EXPECT_EQ(run_->CountLinesWith(std::string(kRetryLine) + "1 s: "), 1u) << run_->Out();
    EXPECT_EQ(run_->CountLinesWith(std::string(kRetryLine) + "2 s: "), 1u) << run_->Out();
    EXPECT_EQ(run_->CountLinesWith(kCannotConnect), 0u) << run_->Out();
    site_->server->Restart();
    for (int i = 0; i < kWhileDown; ++i) {
        const std::string name = "down" + std::to_string(i) + ".txt";
        EXPECT_TRUE(WaitUntil([&] { return site_->Arrived(name, Content(500, 200 + i)); })) << name;
    }

    // Killed in the middle of a burst and started again at once. Nothing is dropped: every line is
    // an upload, its failure, or a pause before the next try.
    auto dropLines = [&] {
        std::size_t count = 0;
        for (const auto& line : run_->OutLines()) {
            count += !line.empty() && line.rfind("Uploading: ", 0) != 0 &&
                     line.rfind("Failed upload: ", 0) != 0 && line.rfind(kRetryLine, 0) != 0;
        }
        return count;
    };
    const std::size_t dropsBefore = dropLines();
    constexpr int kBurst = 200;
    std::map<std::string, std::string> burst;
    for (int i = 0; i < kBurst; ++i) {
        const std::string name = "burst/b" + std::to_string(i) + ".bin";
        burst[name] = Content(32 * 1024, 300 + i);
    }
    for (const auto& [name, content] : burst) {
        WriteByRename(Local(name), content);
    }
    auto complete = [&] {
        int count = 0;
        for (const auto& [name, content] : burst) {
            count += site_->Arrived(name, content) ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] {
        std::error_code ignored;
        auto it = fs::directory_iterator(site_->Remote("burst"), ignored);
        return !ignored && std::distance(it, fs::directory_iterator()) >= 20;
    }));
    site_->server->Stop();
    site_->server->Restart();

    EXPECT_TRUE(WaitUntil([&] { return complete() == kBurst; })) << complete() << " complete";
    EXPECT_EQ(dropLines(), dropsBefore) << run_->Out();
    EXPECT_TRUE(site_->WaitUntilUploading(*run_));
}

// A link saved into the folder is followed only to a file inside it: a link to a key elsewhere
// never leaves the machine, whatever the task's filter accepts.
TEST_P(RunEndToEnd, ALinkToAFileOutsideTheFolderIsSkippedWithALine) {
    const std::string secret = site_->local.path() + "/id_rsa";
    WriteFile(secret, "private key");
    fs::create_symlink(secret, Local("key.txt"));
    ASSERT_TRUE(run_->WaitForLineWith("Skipped link: " + Local("key.txt") + " points to " + secret));
    WriteByRename(Local("page.html"), "page");
    fs::create_symlink("page.html", Local("alias.html"));
    EXPECT_TRUE(WaitUntil([&] { return site_->Arrived("alias.html", "page"); }));
    EXPECT_FALSE(fs::exists(site_->Remote("key.txt")));
}

INSTANTIATE_TEST_SUITE_P(Servers, RunEndToEnd, ::testing::Values(ServerKind::Vsftpd, ServerKind::Pyftpdlib),
                         [](const auto& info) { return ServerName(info.param); });

}  // namespace
}  // namespace harrowdale::test
