// harrowdale-cli sync: lists (--dry-run) or sends what differs from the record, or with --all
// every accepted file, and keeps the record in step with what arrived.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catchup_world.h"
#include "support/run_cli.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;
using test::CatchUpWorld;
using testing::RunHarrowdaleCli;

TEST(SyncCli, ListsSendsAndRemembers) {
    CatchUpWorld world;
    world.StartServer();
    test::ScopedEnv config("HARROWDALE_CONFIG_DIR", world.config.path());
    world.Write("a.html", "a");
    world.Write("sub/b.html", "b");
    world.Write("x.tmp", "excluded");
    world.WriteProject({world.MakeTask(world.watched, true)});

    // A first dry run writes nothing, so the real first sync is still a first one.
    auto run = RunHarrowdaleCli({"sync", "--dry-run", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "First sync of " + world.watched +
                           ": its 2 files would count as uploaded, none sent (--all sends them)\n");
    EXPECT_TRUE(world.RecordFiles().empty());

    run = RunHarrowdaleCli({"sync", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "First sync of " + world.watched +
                           ": its 2 files count as uploaded, none sent (--all sends them)\n");
    EXPECT_EQ(world.RecordFiles().size(), 1u);
    EXPECT_FALSE(fs::exists(world.Arrived("/site")));

    world.Write("sub/b.html", "b, changed");
    world.Write("c.html", "new");
    run = RunHarrowdaleCli({"sync", "--dry-run", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Catching up: 2 files new or changed in " + world.watched +
                           "\nWould upload: " + world.Local("c.html") + " to /site/c.html\nWould upload: " +
                           world.Local("sub/b.html") + " to /site/sub/b.html\n");
    EXPECT_FALSE(fs::exists(world.Arrived("/site")));

    run = RunHarrowdaleCli({"sync", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Uploading: " + world.Local("c.html") + " to /site/c.html\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/sub/b.html")), "b, changed");
    EXPECT_FALSE(fs::exists(world.Arrived("/site/a.html")));

    // Sent and recorded: nothing more to do.
    run = RunHarrowdaleCli({"sync", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    run = RunHarrowdaleCli({"sync", "--all", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Uploading all 3 files in " + world.watched + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/a.html")), "a");
    EXPECT_FALSE(fs::exists(world.Arrived("/site/x.tmp")));
}

TEST(SyncCli, FilesThatDidNotArriveAreTriedAgainNextTime) {
    CatchUpWorld world;
    world.StartServer();
    test::ScopedEnv config("HARROWDALE_CONFIG_DIR", world.config.path());
    world.Write("a.html", "a");
    world.WriteProject({world.MakeTask(world.watched, false)});
    ASSERT_EQ(RunHarrowdaleCli({"sync", world.project}).status, 0);
    world.Write("a.html", "a, changed");

    // The server is away: the failure may pass, so sync says so and records nothing.
    world.server->Stop();
    auto run = RunHarrowdaleCli({"sync", world.project});
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.err.find("the next sync tries them again"), std::string::npos) << run.err;

    world.server->Restart();
    run = RunHarrowdaleCli({"sync", world.project});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadLocalFile(world.Arrived("/site/a.html")), "a, changed");
}

TEST(SyncCli, RefusesWhatItCannotDo) {
    CatchUpWorld world;
    auto run = RunHarrowdaleCli({"sync"});
    EXPECT_EQ(run.status, 1);
    run = RunHarrowdaleCli({"sync", "--fast", world.project});
    EXPECT_EQ(run.status, 1);
    run = RunHarrowdaleCli({"sync", world.files.path() + "/missing.hwdprj"});
    EXPECT_EQ(run.status, 2);

    // A task whose folder is gone cannot be judged: said, and not a success.
    world.WriteProject({world.MakeTask(world.files.path() + "/gone", false)});
    run = RunHarrowdaleCli({"sync", "--dry-run", world.project});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("cannot read the folder " + world.files.path() + "/gone"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace harrowdale
