// Pausing through the engine, in-process, against both servers: queued uploads wait, and changes
// made while paused are sent once it ends, as is everything after it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "e2e_site.h"
#include "platform/settings_store.h"
#include "session/project_session.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;

class RunPauseSession : public ::testing::TestWithParam<ServerKind> {};

TEST_P(RunPauseSession, HoldsQueuedUploadsAndSendsChangesMadeWhilePausedOnResume) {
    // The site writes its account and project with the CLI into its own config folder.
    E2eSite site(StartServer(GetParam()));
    SettingsStore store(site.config.path() + "/harrowdale.reg");
    ProjectSessionOptions options;
    options.store = &store;
    ProjectSession session(options);
    ASSERT_EQ(session.OpenDocument(site.project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().folders.size() == 1; }));
    // The first open records the folder as it is; a file made before that scan would count as sent.
    ASSERT_TRUE(session.CatchUp().WaitIdle(std::chrono::seconds(60)));

    // A job queued while paused waits, even after the upload thread has woken for it.
    session.SetPaused(true);
    // Outside the watched folder, so its writing reports nothing that could land after the pause.
    const std::string held = site.local.path() + "/held.txt";
    WriteFile(held, "held");
    const uint64_t wakeups = session.Queue().Status().wakeups;
    session.Queue().Push("Site", held, site.remoteFolder + "/held.txt");
    ASSERT_TRUE(WaitUntil([&] { return session.Queue().Status().wakeups > wakeups; }));
    // Changes while paused are read from the kernel and dropped. A hard link makes the file appear
    // in one event, so once that event is seen only the scan at resume can still find it.
    const std::string outside = site.local.path() + "/unseen.txt";
    WriteFile(outside, "unseen");
    const uint64_t seen = session.Watcher().Status().changesSeen;
    ASSERT_EQ(::link(outside.c_str(), (site.watched + "/unseen.txt").c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return session.Watcher().Status().changesSeen > seen; }));
    EXPECT_EQ(session.Queue().Status().pending, 1u);
    EXPECT_EQ(session.Queue().Status().uploaded, 0u);
    EXPECT_FALSE(fs::exists(site.Remote("held.txt")));

    session.SetPaused(false);
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("held.txt", "held"); }));
    WriteByRename(site.watched + "/after.txt", "after");
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("after.txt", "after"); }));
    EXPECT_TRUE(WaitUntil([&] { return site.Arrived("unseen.txt", "unseen"); }));
    session.CloseDocument();
}

INSTANTIATE_TEST_SUITE_P(Servers, RunPauseSession,
                         ::testing::Values(ServerKind::Vsftpd, ServerKind::Pyftpdlib),
                         [](const auto& info) { return ServerName(info.param); });

}  // namespace
}  // namespace harrowdale::test
