// The project session with real folders, a real watcher thread and, where an upload has to happen,
// a real FTP server: what each open outcome leaves behind, that saving leaves the threads alone,
// that pausing outlives a change of project and that closing waits for the upload in hand.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings_store.h"
#include "project/project_file.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/alert_recorder.h"
#include "support/ftp_servers.h"
#include "support/run_cli.h"
#include "upload/part_file.h"
#include "watch/change.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until done() holds or a deadline generous enough for a loaded machine passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Task MakeTask(const std::string& folder, bool subfolders, const std::string& remote = "/") {
    Task task;
    task.name = "task";
    task.source = {folder, subfolders};
    task.account = "Site";
    task.remoteFolder = remote;
    task.includePatterns = "*";
    return task;
}

std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    }
    return bytes;
}

void WriteProject(const std::string& path, const std::vector<Task>& tasks) {
    WatchList list;
    for (const auto& task : tasks) {
        list.Append(task);
    }
    ASSERT_TRUE(SaveProjectFile(path, list));
}

// One session with its own settings store, so accounts never come from the user running the tests.
struct SessionWorld {
    SessionWorld() : store(config.path() + "/harrowdale.reg") {
        fs::create_directories(watched);
        options.store = &store;
    }

    void AddAccount(const FtpLogin& login) {
        ASSERT_TRUE(StoreAccount(store, "Site", test::AccountFor(login)));
    }

    // A server that reads uploads at 64 KiB/s, with its account stored as "Site".
    std::unique_ptr<test::FtpTestServer> StartSlowServer() {
        test::PyftpdlibOptions slow;
        slow.slowData = true;
        auto server = test::FtpTestServer::StartPyftpdlib(slow);
        AddAccount(server->Login());
        return server;
    }

    // Saves a file in the watched folder that takes about three seconds at the slow server's pace,
    // and waits until its upload is under way. Returns its content.
    std::string StartLargeUpload(test::FtpTestServer& server) {
        std::string content = Bytes(192 * 1024);
        test::WriteLocalFile(watched + "/big.bin", content);
        // The bytes go to the part file; the file gets its name when complete.
        const std::string part = server.LocalPath(PartFilePath("/big.bin"));
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(part) && fs::file_size(part) > 0; })) << server.Log();
        return content;
    }

    // Every Activity line so far, oldest first (taking them empties the log).
    std::vector<std::string>& Lines(ProjectSession& session) {
        std::string line;
        while (session.Log().TakeOldest(line)) {
            lines.push_back(line);
        }
        return lines;
    }

    bool HasLineContaining(ProjectSession& session, const std::string& text) {
        for (const auto& line : Lines(session)) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    test::TempDir config;
    test::TempDir files;
    std::string watched = files.path() + "/watched";
    SettingsStore store;
    ProjectSessionOptions options;
    std::vector<std::string> lines;
};

bool ThreadsRun(ProjectSession& session) {
    return session.Running() && session.Queue().Status().workerRunning && session.Watcher().Status().running;
}

TEST(ProjectSessionOpen, TasksSharingAFolderAskForEveryTaskButWatchTheFolderOnce) {
    SessionWorld world;
    const std::string other = world.files.path() + "/other";
    fs::create_directories(other);
    const std::string project = world.files.path() + "/three.hwdprj";
    // The third task names the first folder by another text: the same folder on disk.
    WriteProject(project, {MakeTask(world.watched, true), MakeTask(other, true),
                           MakeTask(world.watched + "/.", true)});

    ProjectSession session(world.options);
    const OpenResult opened = session.OpenDocument(project);
    ASSERT_EQ(opened.outcome, OpenOutcome::kOpened);
    EXPECT_EQ(opened.info.taskCount, 3u);
    EXPECT_EQ(session.Tasks().Count(), 3u);
    EXPECT_EQ(session.Title(), "three.hwdprj");
    EXPECT_FALSE(session.Modified());

    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().requestsHandled >= 3; }));
    const WatcherStatus status = session.Watcher().Status();
    EXPECT_EQ(status.requestsHandled, 3u);
    ASSERT_EQ(status.folders.size(), 2u);
    EXPECT_EQ(status.folders[0].target.path, world.watched);
    EXPECT_EQ(status.folders[0].referenceCount, 2u);
    EXPECT_EQ(status.folders[1].target.path, other);
    EXPECT_EQ(status.folders[1].referenceCount, 1u);
    EXPECT_TRUE(ThreadsRun(session));
}

std::string EncodedProject(const std::vector<Task>& tasks) {
    WatchList list;
    for (const auto& task : tasks) {
        list.Append(task);
    }
    return EncodeProject(list);
}

// The header is the magic string, the 32-bit version and the 32-bit task count, so an empty
// project's bytes end with the count and the version stands right before it.
std::size_t CountOffset() {
    return EncodedProject({}).size() - 4;
}

void PutInt32(std::string& bytes, std::size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(ProjectSessionOpen, EveryOutcomeOfABadFileLeavesAnEmptyProjectWithRunningThreads) {
    SessionWorld world;
    const std::string good = world.files.path() + "/good.hwdprj";
    WriteProject(good, {MakeTask(world.watched, false)});

    std::string shortCount = EncodedProject({MakeTask("/a", false), MakeTask("/b", false)});
    PutInt32(shortCount, CountOffset(), 3);
    std::string newer = EncodedProject({MakeTask("/a", false)});
    PutInt32(newer, CountOffset() - 4, kProjectFileVersion + 1);
    std::string foreign = EncodedProject({MakeTask("/a", false)});
    foreign[foreign.find('H')] = 'X';

    struct Case {
        const char* file;
        std::string bytes;
        OpenOutcome outcome;
        std::string title;  // empty: "Untitled"
        std::string message;
    };
    const Case cases[] = {
        {"empty.hwdprj", "", OpenOutcome::kOpened, "empty.hwdprj", ""},
        {"short.hwdprj", shortCount, OpenOutcome::kFailed, "", "Unexpected file format."},
        {"newer.hwdprj", newer, OpenOutcome::kRejected, "",
         std::string(ProjectFaultMessage(ProjectFileFault::kNewerVersion))},
        {"foreign.hwdprj", foreign, OpenOutcome::kRejected, "",
         std::string(ProjectFaultMessage(ProjectFileFault::kUnknownFormat))},
    };

    ProjectSession session(world.options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Every case replaces a working project, so what it leaves cannot be left over from before.
        ASSERT_EQ(session.OpenDocument(good).outcome, OpenOutcome::kOpened);
        ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));

        const std::string path = world.files.path() + "/" + c.file;
        test::WriteLocalFile(path, c.bytes);
        const OpenResult result = session.OpenDocument(path);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.message.empty()) {
            EXPECT_FALSE(result.error.has_value());
        } else {
            ASSERT_TRUE(result.error.has_value());
            EXPECT_EQ(result.error->message, c.message);
        }
        EXPECT_EQ(session.Tasks().Count(), 0u);
        EXPECT_EQ(session.Title(), c.title.empty() ? "Untitled" : c.title);
        EXPECT_EQ(session.PathName(), c.title.empty() ? "" : path);
        EXPECT_FALSE(session.Modified());
        EXPECT_TRUE(
            WaitUntil([&] { return ThreadsRun(session) && session.Watcher().Status().folders.empty(); }));

        if (c.outcome == OpenOutcome::kRejected) {
            // Saving the empty project must not replace a file we could not understand.
            EXPECT_FALSE(session.SaveDocument());
            EXPECT_EQ(test::ReadLocalFile(path), c.bytes);
        }
    }
}

TEST(ProjectSessionOpen, AFileThatCannotBeReadChangesNothing) {
    SessionWorld world;
    const std::string good = world.files.path() + "/good.hwdprj";
    WriteProject(good, {MakeTask(world.watched, false)});
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(good).outcome, OpenOutcome::kOpened);

    for (const std::string& path : {world.files.path() + "/missing.hwdprj", world.watched}) {
        SCOPED_TRACE(path);
        const OpenResult result = session.OpenDocument(path);
        EXPECT_EQ(result.outcome, OpenOutcome::kUnreadable);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_NE(result.error->message.find(path), std::string::npos) << result.error->message;
        EXPECT_EQ(session.PathName(), good);
        EXPECT_EQ(session.Tasks().Count(), 1u);
        EXPECT_TRUE(ThreadsRun(session));
    }
}

TEST(ProjectSessionPause, SurvivesNewAndOpenedProjectsAndCatchesUpOnResume) {
    SessionWorld world;
    const std::string project = world.files.path() + "/p.hwdprj";
    WriteProject(project, {MakeTask(world.watched, false)});
    ProjectSession session(world.options);
    session.NewDocument();
    session.SetPaused(true);

    session.NewDocument();
    EXPECT_TRUE(session.Paused());
    EXPECT_FALSE(session.Watcher().enabled);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    EXPECT_TRUE(session.Paused());
    EXPECT_FALSE(session.Watcher().enabled);
    EXPECT_FALSE(session.Queue().Active());
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));
    // The first open records the folder as it is; a file made before that scan would count as sent.
    ASSERT_TRUE(session.CatchUp().WaitIdle(std::chrono::seconds(60)));

    // The kernel's report is read while paused, and dropped. A hard link makes the file appear in
    // one event, so only the scan at resume can still find it.
    const std::string outside = world.files.path() + "/while-paused.txt";
    test::WriteLocalFile(outside, "x");
    const uint64_t seen = session.Watcher().Status().changesSeen;
    ASSERT_EQ(::link(outside.c_str(), (world.watched + "/while-paused.txt").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().changesSeen > seen; }));
    EXPECT_EQ(session.Queue().Status().pending, 0u);

    session.SetPaused(false);
    EXPECT_FALSE(session.Paused());
    test::WriteLocalFile(world.watched + "/after.txt", "y");
    // There is no account, so each job is given up once the worker looks at it: either way its
    // row says it was queued.
    auto listed = [&](const std::string& path) {
        for (const auto& row : session.Queue().Transfers().rows) {
            if (row.localPath == path) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return listed(world.watched + "/while-paused.txt"); }));
    EXPECT_TRUE(WaitUntil([&] { return listed(world.watched + "/after.txt"); }));
}

TEST(ProjectSessionSave, LeavesTheWatcherRunningSoChangesDuringTheSaveAreUploaded) {
    SessionWorld world;
    auto server = test::FtpTestServer::StartPyftpdlib();
    world.AddAccount(server->Login());
    const std::string project = world.files.path() + "/p.hwdprj";
    WriteProject(project, {MakeTask(world.watched, false)});
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));
    const uint64_t requests = session.Watcher().Status().requestsHandled;

    constexpr int kFiles = 20;
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kFiles; ++i) {
            test::WriteLocalFile(world.watched + "/f" + std::to_string(i) + ".txt", Bytes(1000 + i));
            std::this_thread::sleep_for(2ms);
        }
        writing = false;
    });
    const std::string copy = world.files.path() + "/copy.hwdprj";
    int saves = 0;
    while (writing || saves == 0) {
        session.AddTask(MakeTask(world.files.path() + "/not-there-" + std::to_string(saves), false));
        EXPECT_TRUE(session.SaveDocument(saves % 2 ? copy : std::string()));
        EXPECT_FALSE(session.Modified());
        ++saves;
    }
    writer.join();

    for (int i = 0; i < kFiles; ++i) {
        const std::string remote = server->LocalPath("/f" + std::to_string(i) + ".txt");
        EXPECT_TRUE(WaitUntil([&] { return test::ReadLocalFile(remote) == Bytes(1000 + i); })) << remote;
    }
    // Only the added tasks' requests reached the watcher: no save restarted it.
    const WatcherStatus status = session.Watcher().Status();
    EXPECT_TRUE(status.running);
    EXPECT_EQ(status.requestsHandled, requests + static_cast<uint64_t>(saves));
    EXPECT_EQ(session.PathName(), saves > 1 ? copy : project);
}

TEST(ProjectSessionClose, WaitsForTheUploadInHandAndEndsBothThreads) {
    SessionWorld world;
    auto server = world.StartSlowServer();
    const std::string project = world.files.path() + "/p.hwdprj";
    WriteProject(project, {MakeTask(world.watched, false)});
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));

    const std::string content = world.StartLargeUpload(*server);
    const std::string remote = server->LocalPath("/big.bin");
    ASSERT_FALSE(fs::exists(remote)) << "the upload ended before the close could wait for it";

    session.CloseDocument();
    EXPECT_EQ(test::ReadLocalFile(remote), content);
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(session.Queue().Status().workerRunning);
    EXPECT_FALSE(session.Watcher().Status().running);
    EXPECT_EQ(session.Tasks().Count(), 0u);
    EXPECT_EQ(session.Title(), "Untitled");
}

using test::AlertRecorder;

TEST(ProjectSessionNotices, AWatchedFolderThatGoesAwayAndComesBackIsNamedInTheActivityLinesAndAlertedOnce) {
    SessionWorld world;
    const std::string project = world.files.path() + "/p.hwdprj";
    WriteProject(project, {MakeTask(world.watched, true)});
    auto alerts = std::make_shared<AlertRecorder>();
    world.options.notifier = alerts;
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));

    fs::remove_all(world.watched);
    EXPECT_TRUE(WaitUntil(
        [&] { return world.HasLineContaining(session, "Folder no longer watched: " + world.watched); }));
    EXPECT_TRUE(WaitUntil([&] {
        const auto folders = session.Watcher().Status().folders;
        return folders.size() == 1 && folders[0].waiting;
    }));
    fs::create_directories(world.watched);
    EXPECT_TRUE(WaitUntil(
        [&] { return world.HasLineContaining(session, "Folder watched again: " + world.watched); }));
    // Its changes went unseen while it was away: the user hears of it; its return needs no alarm.
    const auto raised = alerts->Taken();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, UploadAlertKind::FolderUnwatched);
    EXPECT_EQ(raised[0].subject, world.watched);
    EXPECT_EQ(raised[0].reason.rfind("Folder no longer watched: " + world.watched, 0), 0u)
        << raised[0].reason;
}

TEST(ProjectSessionNotices, AFolderThatCannotBeWatchedIsAlerted) {
    SessionWorld world;
    const std::string project = world.files.path() + "/p.hwdprj";
    const std::string missing = world.files.path() + "/not-there";
    WriteProject(project, {MakeTask(missing, true)});
    auto alerts = std::make_shared<AlertRecorder>();
    world.options.notifier = alerts;
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return !alerts->Taken().empty(); }));
    const auto raised = alerts->Taken();
    EXPECT_EQ(raised[0].kind, UploadAlertKind::FolderUnwatched);
    EXPECT_EQ(raised[0].subject, missing);
}

TEST(ProjectSessionReload, ReplacesTheTasksWhileBothThreadsCarryOn) {
    SessionWorld world;
    auto server = world.StartSlowServer();
    const std::string gone = world.files.path() + "/gone";
    const std::string added = world.files.path() + "/added";
    fs::create_directories(gone);
    fs::create_directories(added);
    const std::string project = world.files.path() + "/p.hwdprj";
    WriteProject(project, {MakeTask(world.watched, false), MakeTask(gone, false, "/gone")});
    ProjectSession session(world.options);
    ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().requestsHandled == 2; }));
    const std::string content = world.StartLargeUpload(*server);
    const std::string remote = server->LocalPath("/big.bin");

    WriteProject(project, {MakeTask(added, false, "/added"), MakeTask(world.watched, false)});
    session.SetModifiedFlag(true);
    const auto reloaded = session.ReloadDocument();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->taskCount, 2u);
    EXPECT_FALSE(fs::exists(remote)) << "the reload waited for the upload in hand";
    EXPECT_FALSE(session.Modified());
    EXPECT_EQ(session.Tasks().Count(), 2u);
    EXPECT_EQ(session.Tasks().CopyAt(0).source.path, added);

    // The same watcher thread took the new folder and let the old one go; the folder both name
    // was never let go.
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().requestsHandled == 6; }));
    const WatcherStatus status = session.Watcher().Status();
    ASSERT_EQ(status.folders.size(), 2u);
    EXPECT_EQ(status.folders[0].target.path, world.watched);
    EXPECT_EQ(status.folders[0].referenceCount, 1u);
    EXPECT_EQ(status.folders[1].target.path, added);
    test::WriteLocalFile(world.watched + "/during.txt", "saved while the upload went on");
    test::WriteLocalFile(added + "/new.txt", "in the new task");
    test::WriteLocalFile(gone + "/old.txt", "no task any more");
    EXPECT_TRUE(WaitUntil([&] {
        return test::ReadLocalFile(server->LocalPath("/during.txt")) == "saved while the upload went on";
    }));
    EXPECT_TRUE(WaitUntil(
        [&] { return test::ReadLocalFile(server->LocalPath("/added/new.txt")) == "in the new task"; }));
    // The small files may have gone up on another connection while the large one was still going.
    EXPECT_TRUE(WaitUntil([&] { return session.Queue().Status().uploaded == 3; }));
    EXPECT_EQ(test::ReadLocalFile(remote), content);
    EXPECT_FALSE(fs::exists(server->LocalPath("/gone/old.txt")));
    EXPECT_EQ(session.Queue().Status().uploaded, 3u) << "the upload in hand went out once";

    // A file that is not a project changes nothing.
    test::WriteLocalFile(project, "Something else entirely");
    const auto refused = session.ReloadDocument();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unexpected file format.");
    EXPECT_EQ(session.Tasks().Count(), 2u);
    EXPECT_TRUE(ThreadsRun(session));
}

}  // namespace
}  // namespace harrowdale

namespace harrowdale {
namespace {

// Two runs of one project would upload every file twice and overwrite each other's part files:
// while one session has it open, another (here, in the same process, as a second window would be;
// then `run` and `sync` as other processes) is turned away with a message, and the project it had
// open stays as it was. Reopening the file in the session that has it is no second run.
TEST(ProjectSessionLock, ASecondRunOfTheProjectIsRefusedWhileTheFirstHasItOpen) {
    SessionWorld world;
    const std::string project = world.files.path() + "/site.hwdprj";
    WriteProject(project, {MakeTask(world.watched, false)});
    const std::string other = world.files.path() + "/other.hwdprj";
    WriteProject(other, {MakeTask(world.watched, false, "/other")});
    // The same project by another name finds the same lock.
    const std::string alias = world.files.path() + "/alias.hwdprj";
    fs::create_symlink(project, alias);

    ProjectSession first(world.options);
    ASSERT_EQ(first.OpenDocument(project).outcome, OpenOutcome::kOpened);
    ASSERT_EQ(first.OpenDocument(project).outcome, OpenOutcome::kOpened);

    ProjectSession second(world.options);
    ASSERT_EQ(second.OpenDocument(other).outcome, OpenOutcome::kOpened);
    const std::string busy =
        "is already open in another Harrowdale (process " + std::to_string(getpid()) + ")";
    for (const std::string& path : {project, alias}) {
        SCOPED_TRACE(path);
        const OpenResult refused = second.OpenDocument(path);
        EXPECT_EQ(refused.outcome, OpenOutcome::kUnreadable);
        ASSERT_TRUE(refused.error.has_value());
        EXPECT_NE(refused.error->message.find(busy), std::string::npos) << refused.error->message;
        EXPECT_EQ(second.PathName(), other);
        EXPECT_TRUE(ThreadsRun(second));
    }

    for (const std::vector<std::string>& args : {std::vector<std::string>{"sync", project},
                                                 std::vector<std::string>{"run", "--no-notify", project}}) {
        SCOPED_TRACE(args[0]);
        test::ScopedEnv configDir("HARROWDALE_CONFIG_DIR", world.config.path());
        const auto run = testing::RunHarrowdaleCli(args);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("is already open in another Harrowdale"), std::string::npos) << run.err;
    }
    // A dry run sends nothing, so it may look while the project runs.
    EXPECT_EQ(testing::RunHarrowdaleCli({"sync", "--dry-run", project}).status, 0);

    first.CloseDocument();
    EXPECT_EQ(second.OpenDocument(alias).outcome, OpenOutcome::kOpened);
    EXPECT_EQ(first.OpenDocument(project).outcome, OpenOutcome::kUnreadable);
}

}  // namespace
}  // namespace harrowdale
