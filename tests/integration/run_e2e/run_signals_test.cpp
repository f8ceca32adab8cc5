// How harrowdale-cli run starts, reloads and stops: signals during uploads, project edits picked up
// on SIGHUP, project files it cannot use, and a transfer the server breaks.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough at the slow server's 64 KiB/s that a signal always lands during the transfer.
const std::string kLarge = Content(320 * 1024, 7);

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// True while the process has a signal sent to it that no thread has taken yet.
bool SignalPending(pid_t pid) {
    const std::string status = ReadLocalFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("ShdPnd:");
    return at != std::string::npos &&
           status.substr(at + 7, status.find('\n', at) - at - 7).find_first_not_of("\t 0") !=
               std::string::npos;
}

struct SlowSite {
    SlowSite()
        : site([] {
              PyftpdlibOptions slow;
              slow.slowData = true;
              return StartServer(ServerKind::Pyftpdlib, slow);
          }()) {}

    // Starts a run, makes sure it uploads, and starts the large upload.
    std::unique_ptr<CliProcess> RunWithLargeUploadUnderWay() {
        auto run = site.Run();
        EXPECT_TRUE(site.WaitUntilUploading(*run)) << run->Err();
        WriteByRename(site.watched + "/large.bin", kLarge);
        // Its bytes go to the part file; it gets its name when complete.
        EXPECT_TRUE(WaitUntil([&] { return SizeOf(site.Remote(".large.bin.hwdpart")) > 0; })) << run->Out();
        return run;
    }

    E2eSite site;
};

TEST(RunSignals, TerminateDuringALargeUploadFinishesItAndExitsCleanly) {
    SlowSite slow;
    auto run = slow.RunWithLargeUploadUnderWay();
    ASSERT_FALSE(fs::exists(slow.site.Remote("large.bin"))) << "the upload ended before the signal";

    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0) << run->Err();
    EXPECT_TRUE(slow.site.Arrived("large.bin", kLarge));
    EXPECT_EQ(run->Err(), "");
}

TEST(RunSignals, ASecondSignalEndsAtOnceWithoutWaitingForTheUpload) {
    struct Case {
        const char* what;
        std::vector<int> signals;
    };
    const Case cases[] = {
        {"interrupted twice", {SIGINT, SIGINT}},
        {"terminated twice right after a reload", {SIGHUP, SIGTERM, SIGTERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlowSite slow;
        auto run = slow.RunWithLargeUploadUnderWay();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            run->Signal(c.signals[i]);
            // Each signal must be taken before the next is sent, or both would be one pending signal.
            if (i + 1 < c.signals.size()) {
                ASSERT_TRUE(WaitUntil([&] { return !SignalPending(run->pid()); }));
            }
        }
        EXPECT_EQ(run->WaitExit(), 128 + c.signals.back());
        EXPECT_FALSE(fs::exists(slow.site.Remote("large.bin"))) << "the second signal waited for the upload";
    }
}

TEST(RunSignals, HangupPicksUpATaskAddedWithTheProjectCommand) {
    E2eSite site(StartServer(ServerKind::Pyftpdlib));
    auto run = site.Run({"--timestamps"});
    ASSERT_TRUE(site.WaitUntilUploading(*run)) << run->Err();

    const std::string second = site.local.path() + "/second";
    site.AddTask(second, site.remoteFolder + "/second");
    run->Signal(SIGHUP);
    ASSERT_TRUE(run->WaitForLineWith("Project reloaded: " + site.project)) << run->Out() << run->Err();
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Project reloaded: .*)");
    for (const auto& line : run->OutLines()) {
        if (line.find("Project reloaded") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, stamped)) << line;
        }
    }

    // The new folder's watch is set up after the reload returns: wait until it is in place.
    EXPECT_TRUE(site.WaitUntilUploading(*run, second, "second")) << run->Out();
    WriteByRename(second + "/new.txt", "from the new task");
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("second/new.txt", "from the new task"); })) << run->Out();
    // The first task still works after the reload.
    EXPECT_TRUE(site.WaitUntilUploading(*run));

    // An edit that broke the file keeps the running project as it is.
    std::string foreign = ReadLocalFile(site.project);
    foreign[foreign.find('H')] = 'X';
    WriteFile(site.project, foreign);
    run->Signal(SIGHUP);
    ASSERT_TRUE(run->WaitForLineWith("Project not reloaded: " + site.project)) << run->Out();
    EXPECT_NE(run->Err().find("Unknown file format"), std::string::npos) << run->Err();
    WriteByRename(second + "/after.txt", "still watched");
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("second/after.txt", "still watched"); })) << run->Out();

    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0);
}

TEST(RunSignals, HangupKeepsTheUploadsThatWereWaiting) {
    SlowSite slow;
    auto run = slow.RunWithLargeUploadUnderWay();
    const std::string large = slow.site.Remote(".large.bin.hwdpart");
    std::vector<std::string> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back("waiting" + std::to_string(i) + ".txt");
        WriteByRename(slow.site.watched + "/" + waiting.back(), waiting.back());
    }
    // A second of the large upload goes by, time enough for the watcher to queue the small files
    // behind it.
    const auto before = SizeOf(large);
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(large) >= before + 64 * 1024; }));
    ASSERT_FALSE(fs::exists(slow.site.Remote("large.bin"))) << "the large upload ended before the reload";

    run->Signal(SIGHUP);
    ASSERT_TRUE(run->WaitForLineWith("Project reloaded: ")) << run->Out() << run->Err();
    for (const auto& name : waiting) {
        EXPECT_TRUE(WaitUntil([&] { return slow.site.Arrived(name, name); })) << name << "\n" << run->Out();
    }
    // The small files may have gone up on another connection meanwhile.
    EXPECT_TRUE(WaitUntil([&] { return slow.site.Arrived("large.bin", kLarge); }));
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0);
}

TEST(RunSignals, SavesMadeWhileAReloadIsUnderWayArrive) {
    SlowSite slow;
    auto run = slow.RunWithLargeUploadUnderWay();
    const std::string large = slow.site.Remote("large.bin");

    run->Signal(SIGHUP);
    ASSERT_TRUE(WaitUntil([&] { return !SignalPending(run->pid()); }));
    // Saved while the upload in hand is still going: a reload that waits for it would not see these.
    std::this_thread::sleep_for(300ms);
    WriteByRename(slow.site.watched + "/during.txt", "saved during the reload");
    fs::create_directories(slow.site.watched + "/new");
    WriteByRename(slow.site.watched + "/new/deep.txt", "in a folder made during the reload");
    ASSERT_FALSE(fs::exists(large)) << "the large upload ended before the saves";

    ASSERT_TRUE(run->WaitForLineWith("Project reloaded: ")) << run->Out() << run->Err();
    EXPECT_TRUE(WaitUntil([&] { return slow.site.Arrived("during.txt", "saved during the reload"); }))
        << run->Out();
    EXPECT_TRUE(WaitUntil([&] {
        return slow.site.Arrived("new/deep.txt", "in a folder made during the reload");
    })) << run->Out();
    EXPECT_TRUE(WaitUntil([&] { return slow.site.Arrived("large.bin", kLarge); }));
    EXPECT_EQ(run->CountLinesWith("Uploading: " + slow.site.watched + "/large.bin"), 1u)
        << "the reload sent the upload in hand a second time\n"
        << run->Out();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0);
}

TEST(RunSignals, AProjectItCannotUseEndsWithItsMessageAndStatus2) {
    TempDir config;
    ScopedEnv configDir("HARROWDALE_CONFIG_DIR", config.path());
    TempDir dir;
    const std::string good = dir.path() + "/good.hwdprj";
    ASSERT_EQ(RunCli({"project", "new", good}).status, 0);
    ASSERT_EQ(RunCli({"project", "add-task", good, "--source", dir.path(), "--account", "Site"}).status, 0);
    const std::string bytes = ReadLocalFile(good);
    std::string foreign = bytes;
    foreign[foreign.find('H')] = 'X';

    struct Case {
        std::string name;
        std::string content;  // empty: the file does not exist
        std::string message;
    };
    const Case cases[] = {
        {"foreign.hwdprj", foreign, "Unknown file format"},
        {"garbage.hwdprj", "Something else entirely", "Unexpected file format."},
        {"cut.hwdprj", bytes.substr(0, bytes.size() - 3), "Unexpected file format."},
        {"missing.hwdprj", "", "missing.hwdprj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        if (!c.content.empty()) {
            WriteFile(path, c.content);
        }
        CliProcess run({"run", path});
        EXPECT_EQ(run.WaitExit(), 2);
        EXPECT_NE(run.Err().find(c.message), std::string::npos) << run.Err();
        EXPECT_EQ(run.Out(), "");
    }
}

TEST(RunTransfers, ABrokenTransferIsKeptAndSentAgainComplete) {
    PyftpdlibOptions dropping;
    dropping.dropDataOnce = true;
    E2eSite site(StartServer(ServerKind::Pyftpdlib, dropping));
    auto run = site.Run();
    // The first upload is the one whose transfer breaks, so it has to be large enough that the reset lands
    // while data is still on its way: the file is saved again until the watcher is seen to have taken it.
    const std::string content = Content(16 << 20, 9);
    const std::string local = site.watched + "/whole.bin";
    ASSERT_TRUE(WaitUntil([&] {
        WriteByRename(local, content);
        return run->WaitForLineWith("Uploading: " + local, 1, std::chrono::seconds(1));
    })) << run->Out()
        << run->Err();
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("whole.bin", content); })) << run->Out();
    EXPECT_EQ(run->CountLinesWith("Failed upload: " + local), 1u) << run->Out();
    EXPECT_GE(run->CountLinesWith("Uploading: " + local), 2u) << run->Out();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0);
}

}  // namespace
}  // namespace harrowdale::test
