// Catch-up in the project session: what changed while no session had the project open is sent
// when it opens again, exactly that, and what a session sent is remembered by the next one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "catchup_world.h"
#include "platform/app_settings.h"
#include "session/project_session.h"
#include "support/run_cli.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CatchUpWorld;
using test::WaitUntil;
using Paths = std::vector<std::string>;

// Opens the project paused, so that what the catch-up queued can be read before it is sent.
void OpenPaused(ProjectSession& session, const CatchUpWorld& world) {
    session.SetPaused(true);
    ASSERT_EQ(session.OpenDocument(world.project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(session.CatchUp().WaitIdle(60s));
}

TEST(CatchUpSession, QueuesExactlyTheFilesChangedWhileStoppedAndRemembersWhatItSent) {
    CatchUpWorld world;
    world.StartServer();
    for (const char* name :
         {"keep.html", "change.html", "touch.html", "gone.html", "skip.tmp", "sub/deep.html"}) {
        world.Write(name, std::string("first ") + name);
    }
    world.WriteProject({world.MakeTask(world.watched, true)});

    {
        // The first open: the folder as it is counts as sent, nothing is queued.
        ProjectSession session(world.options);
        OpenPaused(session, world);
        EXPECT_EQ(CatchUpWorld::Pending(session), Paths{});
        EXPECT_EQ(session.CatchUp().Totals().firstRuns, 1u);
    }
    ASSERT_EQ(world.RecordFiles().size(), 1u);

    world.Write("change.html", "second, and longer");
    world.SetTime("touch.html", 1500000000);  // same bytes, another time: a restored backup
    ASSERT_EQ(::unlink(world.Local("gone.html").c_str()), 0);
    world.Write("new.html", "new");
    world.Write("sub/new.html", "new below");
    world.Write("sub/new.tmp", "excluded");
    world.Write("skip.tmp", "excluded, changed");

    {
        ProjectSession session(world.options);
        OpenPaused(session, world);
        EXPECT_EQ(CatchUpWorld::Pending(session),
                  (Paths{world.Local("change.html"), world.Local("new.html"), world.Local("sub/new.html"),
                         world.Local("touch.html")}));
        EXPECT_EQ(session.CatchUp().Totals().firstRuns, 0u);
        session.SetPaused(false);
        ASSERT_TRUE(WaitUntil([&] { return session.Queue().Status().uploaded == 4; }));
        EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/change.html")), "second, and longer");
        EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/sub/new.html")), "new below");
        EXPECT_FALSE(fs::exists(world.Arrived("/site/keep.html")));
        EXPECT_FALSE(fs::exists(world.Arrived("/site/sub/new.tmp")));
        bool saidSo = false;
        std::string line;
        while (session.Log().TakeOldest(line)) {
            saidSo = saidSo || line == "Catching up: 4 files new or changed in " + world.watched;
        }
        EXPECT_TRUE(saidSo);
    }

    {
        // What was sent is remembered: a third open has nothing to send.
        ProjectSession session(world.options);
        OpenPaused(session, world);
        EXPECT_EQ(CatchUpWorld::Pending(session), Paths{});
        EXPECT_EQ(session.CatchUp().Totals().tasks, 1u);
    }
}

TEST(CatchUpSession, AResumeDoesNotSendAgainWhatWasWaitingForIt) {
    // Read slowly by the server, the file is on its way when the scan that follows the resume,
    // slowed by many files that are as they were, compares the folder with the record, which
    // does not have it yet.
    CatchUpWorld world;
    world.StartServer(false, {.slowData = true});
    world.Write("big.html", "first");
    for (int i = 0; i < 20000; ++i) {
        test::WriteLocalFile(world.Local("same" + std::to_string(i) + ".html"), "same");
    }
    world.WriteProject({world.MakeTask(world.watched, false)});
    {
        ProjectSession session(world.options);
        OpenPaused(session, world);
    }
    const std::string changed(192 * 1024, 'x');
    world.Write("big.html", changed);

    ProjectSession session(world.options);
    OpenPaused(session, world);
    ASSERT_EQ(CatchUpWorld::Pending(session), Paths{world.Local("big.html")});
    session.SetPaused(false);
    ASSERT_TRUE(session.CatchUp().WaitIdle(60s));
    ASSERT_TRUE(WaitUntil([&] {
        const auto status = session.Queue().Status();
        return status.uploaded >= 1 && status.pending == 0 && status.inHand == 0;
    }));
    const auto status = session.Queue().Status();
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(status.resent, 0u);
    EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/big.html")), changed);
}

TEST(CatchUpSession, AnUploadOfTheRunningProjectIsRecordedSoonWithoutWaitingForTheClose) {
    CatchUpWorld world;
    world.StartServer();
    world.Write("old.html", "old");
    world.WriteProject({world.MakeTask(world.watched, false)});

    ProjectSession first(world.options);
    ASSERT_EQ(first.OpenDocument(world.project).outcome, OpenOutcome::kOpened);
    ASSERT_TRUE(first.CatchUp().WaitIdle(60s));
    ASSERT_TRUE(WaitUntil([&] { return first.Watcher().Status().folders.size() == 1; }));
    const std::vector<std::string> records = world.RecordFiles();
    ASSERT_EQ(records.size(), 1u);

    world.Write("saved.html", "saved while running");
    ASSERT_TRUE(WaitUntil([&] { return first.Queue().Status().uploaded == 1; }));
    // Written by the record's own writer a moment later, while the project stays open.
    ASSERT_TRUE(WaitUntil(
        [&] { return test::ReadLocalFile(records[0]).find(" saved.html\n") != std::string::npos; }));

    // A look from outside while the project is still open (no second run of it is allowed; a dry
    // run sends nothing) finds nothing to send: the record holds the first open's files and the upload.
    test::ScopedEnv config("HARROWDALE_CONFIG_DIR", world.config.path());
    const auto look = testing::RunHarrowdaleCli({"sync", "--dry-run", world.project});
    EXPECT_EQ(look.status, 0) << look.err;
    EXPECT_EQ(look.out.find("Would upload"), std::string::npos) << look.out;
}

TEST(CatchUpSession, TheSettingOffOpensWithoutLookingAtTheFolders) {
    CatchUpWorld world;
    world.StartServer();
    world.Write("a.html", "a");
    world.WriteProject({world.MakeTask(world.watched, false)});
    {
        ProjectSession session(world.options);
        OpenPaused(session, world);
    }
    world.Write("b.html", "changed while stopped");
    ASSERT_TRUE(AppSettings(world.store).SetCatchUpAtOpen(false));
    {
        ProjectSession session(world.options);
        OpenPaused(session, world);
        EXPECT_EQ(session.CatchUp().Totals().tasks, 0u);
        EXPECT_EQ(CatchUpWorld::Pending(session), Paths{});
    }
    ASSERT_TRUE(AppSettings(world.store).SetCatchUpAtOpen(true));
    ProjectSession session(world.options);
    OpenPaused(session, world);
    EXPECT_EQ(CatchUpWorld::Pending(session), Paths{world.Local("b.html")});
}

TEST(CatchUpSession, AReloadCatchesUpOnlyTheTasksItBrings) {
    CatchUpWorld world;
    world.StartServer();
    const std::string other = world.files.path() + "/other";
    fs::create_directories(other);
    world.Write("a.html", "a");
    test::WriteLocalFile(other + "/o.html", "o");
    world.WriteProject({world.MakeTask(world.watched, false)});

    ProjectSession session(world.options);
    OpenPaused(session, world);
    EXPECT_EQ(session.CatchUp().Totals().tasks, 1u);

    // The kept task was watched all along; the new one starts its record, sending nothing.
    world.WriteProject({world.MakeTask(world.watched, false), world.MakeTask(other, false, "/other")});
    ASSERT_TRUE(session.ReloadDocument());
    ASSERT_TRUE(session.CatchUp().WaitIdle(60s));
    const auto outcomes = session.CatchUp().Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].task.source.path, other);
    EXPECT_TRUE(outcomes[1].firstRun);
    EXPECT_EQ(CatchUpWorld::Pending(session), Paths{});
    EXPECT_EQ(world.RecordFiles().size(), 2u);

    // A task the project no longer has loses its record; brought back, it starts afresh.
    world.WriteProject({world.MakeTask(other, false, "/other")});
    ASSERT_TRUE(session.ReloadDocument());
    EXPECT_EQ(world.RecordFiles().size(), 1u);
}

TEST(CatchUpSession, UploadAllNowSendsEveryAcceptedFileOfTheChosenTasksOnly) {
    CatchUpWorld world;
    world.StartServer();
    const std::string other = world.files.path() + "/other";
    fs::create_directories(other);
    world.Write("a.html", "a");
    world.Write("sub/b.html", "b");
    world.Write("c.tmp", "excluded");
    test::WriteLocalFile(other + "/o.html", "o");
    world.WriteProject({world.MakeTask(other, false, "/other"), world.MakeTask(world.watched, true)});

    ProjectSession session(world.options);
    OpenPaused(session, world);
    ASSERT_EQ(CatchUpWorld::Pending(session), Paths{});

    session.UploadAllNow({1, 7});
    ASSERT_TRUE(session.CatchUp().WaitIdle(60s));
    EXPECT_EQ(CatchUpWorld::Pending(session), (Paths{world.Local("a.html"), world.Local("sub/b.html")}));
    session.SetPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return session.Queue().Status().uploaded == 2; }));
    EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/sub/b.html")), "b");
    EXPECT_FALSE(fs::exists(world.Arrived("/other/o.html")));
}

}  // namespace
}  // namespace harrowdale
