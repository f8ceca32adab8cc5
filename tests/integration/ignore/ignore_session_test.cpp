// Ignore files in a running project: a real watcher thread, a real FTP server, files written and
// ignore files edited while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/settings_store.h"
#include "project/project_file.h"
#include "servers/account_store.h"
#include "session/project_session.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// Nothing queued and nothing in a connection's hands.
bool Idle(ProjectSession& session) {
    const UploadQueueStatus status = session.Queue().Status();
    return status.pending == 0 && status.inHand == 0;
}

void Write(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteLocalFile(path, text);
}

// A project with one task on site (subfolders included, every name accepted) against pyftpdlib.
struct IgnoreWorld {
    IgnoreWorld() : store(config.path() + "/harrowdale.reg") {
        fs::create_directories(site);
        options.store = &store;
        server = test::FtpTestServer::StartPyftpdlib();
        EXPECT_TRUE(StoreAccount(store, "Site", test::AccountFor(server->Login())));
    }

    void Open(ProjectSession& session, bool gitignore = false) {
        Task task;
        task.name = "site";
        task.source = {site, true};
        task.account = "Site";
        task.remoteFolder = "/";
        task.includePatterns = "*";
        task.options.honourGitignore = gitignore;
        WatchList list;
        list.Append(task);
        ASSERT_TRUE(SaveProjectFile(project, list));
        ASSERT_EQ(session.OpenDocument(project).outcome, OpenOutcome::kOpened);
        ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));
        // The open's look at the folder takes it as it is then, under the rules of then: a test
        // that changes the folder or its rules must wait until that look is over.
        ASSERT_TRUE(session.CatchUp().WaitIdle(60s));
    }

    bool Uploaded(const std::string& name) { return fs::exists(server->LocalPath("/" + name)); }
    bool WaitUploaded(const std::string& name) {
        return WaitUntil([&] { return Uploaded(name); });
    }

    test::TempDir config;
    test::TempDir files;
    std::string site = files.path() + "/site";
    std::string project = files.path() + "/p.hwdprj";
    SettingsStore store;
    ProjectSessionOptions options;
    std::unique_ptr<test::FtpTestServer> server;
};

TEST(IgnoreFilesRunning, IgnoredFoldersGetNoWatchAndTheirFilesAreNotSent) {
    IgnoreWorld world;
    Write(world.site + "/.harrowdaleignore", "node_modules/\n");
    Write(world.site + "/.gitignore", "web/css/\n");
    for (const char* file :
         {"node_modules/a/b/c/x.js", "node_modules/d/y.js", "web/node_modules/e/z.js", "web/css/site.css"}) {
        Write(world.site + "/" + file);
    }
    ProjectSession session(world.options);
    world.Open(session);
    // site, web and web/css: .gitignore is not honoured by this task, node_modules/ at any depth is left out.
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().directoryWatches == 3; }))
        << session.Watcher().Status().directoryWatches;

    Write(world.site + "/node_modules/a/new.js");
    Write(world.site + "/web/node_modules/new.js");
    Write(world.site + "/node_modules.txt");  // a file of that name is not a folder
    Write(world.site + "/web/css/new.css");
    ASSERT_TRUE(world.WaitUploaded("web/css/new.css")) << world.server->Log();
    ASSERT_TRUE(world.WaitUploaded("node_modules.txt"));
    // Nothing was watched there to report them; the queue is empty once the two are through.
    ASSERT_TRUE(WaitUntil([&] { return Idle(session); }));
    EXPECT_FALSE(world.Uploaded("node_modules/a/new.js"));
    EXPECT_FALSE(world.Uploaded("web/node_modules/new.js"));
    EXPECT_EQ(session.Watcher().Status().directoryWatches, 3u);
}

TEST(IgnoreFilesRunning, AnEditedIgnoreFileTakesEffectAtOnce) {
    IgnoreWorld world;
    Write(world.site + "/.harrowdaleignore", "*.log\ncache/\n");
    Write(world.site + "/cache/old.txt", "old");
    ProjectSession session(world.options);
    world.Open(session);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().directoryWatches == 1; }));

    Write(world.site + "/a.log");
    Write(world.site + "/b.txt");
    ASSERT_TRUE(world.WaitUploaded("b.txt")) << world.server->Log();
    ASSERT_TRUE(WaitUntil([&] { return Idle(session); }));
    EXPECT_FALSE(world.Uploaded("a.log"));

    // The rules go: what they held back is caught up, and the folder is watched from now on.
    Write(world.site + "/.harrowdaleignore", "# nothing left out\n");
    EXPECT_TRUE(world.WaitUploaded("a.log")) << world.server->Log();
    EXPECT_TRUE(world.WaitUploaded("cache/old.txt"));
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().directoryWatches == 2; }));
    Write(world.site + "/cache/new.txt");
    EXPECT_TRUE(world.WaitUploaded("cache/new.txt"));

    // New rules, saved the way editors save (a new file renamed onto the name): they hold at once.
    Write(world.site + "/.harrowdaleignore.swp", "*.txt\ncache/\n");
    fs::rename(world.site + "/.harrowdaleignore.swp", world.site + "/.harrowdaleignore");
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().directoryWatches == 1; }));
    Write(world.site + "/c.txt");
    Write(world.site + "/cache/later.txt");
    Write(world.site + "/d.html");
    ASSERT_TRUE(world.WaitUploaded("d.html"));
    ASSERT_TRUE(WaitUntil([&] { return Idle(session); }));
    EXPECT_FALSE(world.Uploaded("c.txt"));
    EXPECT_FALSE(world.Uploaded("cache/later.txt"));
}

TEST(IgnoreFilesRunning, GitignoreFilesCountWhenTheTaskSaysSo) {
    IgnoreWorld world;
    Write(world.site + "/.gitignore", "build/\n*.o\n");
    Write(world.site + "/.harrowdaleignore", "!keep.o\n");
    Write(world.site + "/build/out.html");
    ProjectSession session(world.options);
    world.Open(session, /*gitignore=*/true);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().directoryWatches == 1; }));
    Write(world.site + "/x.o");
    Write(world.site + "/keep.o");
    ASSERT_TRUE(world.WaitUploaded("keep.o")) << world.server->Log();
    ASSERT_TRUE(WaitUntil([&] { return Idle(session); }));
    EXPECT_FALSE(world.Uploaded("x.o"));
}

}  // namespace
}  // namespace harrowdale
