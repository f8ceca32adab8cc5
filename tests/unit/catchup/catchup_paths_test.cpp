// How a task's record is named: whatever decides which files go where makes another record;
// what does not (the task's name, image sizes) keeps the same one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "catchup/catchup_paths.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// The starting point for the cases: each changes a fresh copy, so a different record name can be
// put down to that one change. The file groups keep their defaults, which are on.
Task BaseTask() {
    Task task;
    task.name = "site";
    task.source = {"/home/me/site", true};
    task.account = "Site";
    task.remoteFolder = "/www";
    task.includePatterns = "*.html";
    task.excludePatterns = "*.tmp";
    return task;
}

TEST(CatchUpPaths, ANewRecordForEveryChangeOfWhereFilesGo) {
    const std::string project = "/home/me/p.hwdprj";
    const std::string base = CatchUpRecordName(project, BaseTask());
    EXPECT_TRUE(base.starts_with(CatchUpProjectPrefix(project)));
    EXPECT_TRUE(base.ends_with(".state"));

    struct Case {
        const char* what;
        std::function<void(Task&)> change;
        bool sameRecord;
    };
    // Setting images to 0 counts as a change because the group was on before. "\www" has to give
    // the same name as "/www", so the remote folder cannot go into the name just as it was typed.
    const Case cases[] = {
        {"name", [](Task& t) { t.name = "other"; }, true},
        {"image limits",
         [](Task& t) {
             t.maxWidth = 100;
             t.reduceImages = 1;
         },
         true},
        {"remote typed with backslashes", [](Task& t) { t.remoteFolder = "\\www"; }, true},
        {"folder", [](Task& t) { t.source.path = "/home/me/site2"; }, false},
        {"subfolder rule", [](Task& t) { t.source.includeSubfolders = false; }, false},
        {"account", [](Task& t) { t.account = "Other"; }, false},
        {"remote folder", [](Task& t) { t.remoteFolder = "/www/new"; }, false},
        {"include list", [](Task& t) { t.includePatterns = "*.htm"; }, false},
        {"exclude list", [](Task& t) { t.excludePatterns = ""; }, false},
        {"a file group", [](Task& t) { t.images = 0; }, false},
    };
    for (const Case& c : cases) {
        Task task = BaseTask();
        c.change(task);
        // Compares two yes-or-no values: whether the name stayed equal to base, and whether it
        // should have.
        EXPECT_EQ(CatchUpRecordName(project, task) == base, c.sameRecord) << c.what;
    }
    // The same task in another project file must not share a record.
    EXPECT_NE(CatchUpRecordName("/home/me/q.hwdprj", BaseTask()), base);
}

TEST(CatchUpPaths, StateFolderFollowsXdgStateHome) {
    {
        test::ScopedEnv state("XDG_STATE_HOME", "/var/tmp/state");
        EXPECT_EQ(CatchUpStateFolder(), "/var/tmp/state/harrowdale");
    }
    test::ScopedEnv home("HOME", "/home/someone");
    // An empty or relative value counts as not set, and the folder then comes from HOME, which the
    // outer ScopedEnv holds fixed for both rounds.
    for (const char* ignored : {"", "relative/state"}) {
        test::ScopedEnv state("XDG_STATE_HOME", std::string(ignored));
        EXPECT_EQ(CatchUpStateFolder(), "/home/someone/.local/state/harrowdale") << ignored;
    }
}

TEST(CatchUpPaths, AProjectReachedByAnotherPathIsTheSameProject) {
    test::TempDir dir;
    const std::string real = dir.path() + "/p.hwdprj";
    test::WriteLocalFile(real, "x");
    ASSERT_EQ(::symlink(real.c_str(), (dir.path() + "/link.hwdprj").c_str()), 0);
    // The expected value comes from the function too, not from the plain string, because the
    // temporary folder may itself be reached through a link.
    const std::string canonical = CanonicalProjectPath(real);
    EXPECT_EQ(CanonicalProjectPath(dir.path() + "/./link.hwdprj"), canonical);
    // The test never creates "sub", so the ".." has to be resolved although the folder before it
    // does not exist.
    EXPECT_EQ(CanonicalProjectPath(dir.path() + "/sub/../p.hwdprj"), canonical);
}

}  // namespace
}  // namespace harrowdale
