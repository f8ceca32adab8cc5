// Files a task leaves alone for their type: which ones count, and that each task and extension is
// one row, counted by file and announced once.

#include "watch/skipped_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ftp_servers.h"
#include "watch/dispatch_change.h"

namespace harrowdale {
namespace {

// The tests here all start from this task, so the expected patterns and rows depend on its
// settings: with the group of .mp4 turned on, the clip.mp4 case and the *.mp4 row would no longer
// hold.
Task WebTask() {
    Task task;
    task.name = "Web site";
    task.source = {"/srv/site", true};
    task.multimedia = 0;  // .mp4 and the like are not sent
    task.excludePatterns = "*.bak";
    return task;
}

struct PatternCase {
    const char* name;
    // The pattern to be counted, in lower case even for Logo.SVG. Empty means the file must not be
    // counted, whether it is uploaded or left out for a reason other than its type.
    std::optional<std::string> pattern;
};

class SkippedTypePatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(SkippedTypePatterns, OnlyFilesLeftOutForTheirType) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(SkippedTypePattern(WebTask(), c.name), c.pattern) << c.name;
}

// Where two reasons meet, the other one wins over the type: .hidden.svg ends like logo.svg but
// gives no pattern, because it is hidden.
INSTANTIATE_TEST_SUITE_P(Cases, SkippedTypePatterns,
                         ::testing::Values(PatternCase{"logo.svg", "*.svg"},      // no group takes it
                                           PatternCase{"art/Logo.SVG", "*.svg"},  // below a folder, any case
                                           PatternCase{"clip.mp4", "*.mp4"},      // its group is off
                                           PatternCase{"index.html", std::nullopt},  // uploaded
                                           PatternCase{"old.bak", std::nullopt},  // the user's exclude list
                                           PatternCase{".hidden.svg", std::nullopt},  // hidden
                                           PatternCase{"sub/.env", std::nullopt},   // hidden, below a folder
                                           PatternCase{"page.svg~", std::nullopt},  // an editor's backup
                                           PatternCase{".page.svg.swp",
                                                       std::nullopt},                // an editor's swap file
                                           PatternCase{"notes.swp", std::nullopt},   //
                                           PatternCase{"upload.tmp", std::nullopt},  // a temporary file
                                           PatternCase{"Makefile", std::nullopt},    // no extension to add
                                           PatternCase{"trailing.", std::nullopt}));

TEST(SkippedTypesTest, OneRowPerTaskAndExtensionCountingFilesAndAnnouncedOnce) {
    StringLog log;
    SkippedTypes skipped(&log);
    Task web = WebTask();
    Task blog = WebTask();
    // Only the name differs from the first task; the source stays the same, so a row of its own
    // shows that the name tells tasks apart.
    blog.name = "Blog";
    skipped.Add(web, "*.svg", "a.svg");
    skipped.Add(web, "*.svg", "b.svg");
    skipped.Add(web, "*.svg", "a.svg");  // saved again: still one file
    skipped.Add(web, "*.mp4", "clip.mp4");
    skipped.Add(blog, "*.svg", "a.svg");
    const auto rows = skipped.List();
    // Five calls make three rows, in the order each was first added. This has to stop the test on
    // failure, since the lines below index into the rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].taskName, "Web site");
    EXPECT_EQ(rows[0].pattern, "*.svg");
    EXPECT_EQ(rows[0].files, 2u);
    EXPECT_EQ(rows[1].pattern, "*.mp4");
    EXPECT_EQ(rows[2].taskName, "Blog");
    std::vector<std::string> lines;
    // Takes lines until the log is empty, so a repeated announcement would show up as an extra
    // line.
    for (std::string line; log.TakeOldest(line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Skipped: *.svg is not a selected file type of the task Web site",
                                        "Skipped: *.mp4 is not a selected file type of the task Web site",
                                        "Skipped: *.svg is not a selected file type of the task Blog"}));
    const uint64_t version = skipped.Version();
    // Blog has a row with the same source and pattern, which must survive: three rows become two,
    // and *.mp4 moves to the front.
    skipped.Forget("Web site", web.source, "*.svg");
    EXPECT_GT(skipped.Version(), version);
    ASSERT_EQ(skipped.List().size(), 2u);
    EXPECT_EQ(skipped.List()[0].pattern, "*.mp4");
}

TEST(SkippedTypesTest, TheWatcherCountsWhatItLeavesAloneButNoFolders) {
    test::TempDir dir;
    const std::string site = dir.path() + "/site";
    ::mkdir(site.c_str(), 0755);
    ::mkdir((site + "/icons.svg").c_str(), 0755);  // a folder named like a file type
    WatchList tasks;
    Task task = WebTask();
    // The source must be the temporary folder, where icons.svg really is a folder; the other three
    // names are never created on disk.
    task.source = {site, true};
    tasks.Append(task);
    // Counts a call to any of the three push methods and sends nothing, so the test does not
    // depend on which one the dispatch picks.
    class NoPusher : public UploadPusher {
    public:
        void Push(const std::string&, const std::string&, const std::string&, uint32_t, const std::string&,
                  const ServerPermissions&) override {
            ++pushed;
        }
        void PushImage(const std::string&, const std::string&, const std::string&, int32_t, int32_t, uint32_t,
                       const std::string&, const ServerPermissions&) override {
            ++pushed;
        }
        void PushChange(const UploadJob&) override { ++pushed; }
        int pushed = 0;
    } pusher;
    SkippedTypes skipped;
    DispatchContext context;
    context.tasks = &tasks;
    context.uploads = &pusher;
    context.skipped = &skipped;
    // Same path and subfolder flag as the task's source, so the change belongs to that task.
    const WatchTarget target{site, true};
    // Each name is made a std::string because DispatchChange takes its address.
    for (const std::string name : {"logo.svg", "index.html", "icons.svg", ".draft.svg"}) {
        DispatchChange(&context, &target, &name, nullptr, ChangeAction::Added);
    }
    EXPECT_EQ(pusher.pushed, 1);
    ASSERT_EQ(skipped.List().size(), 1u);
    EXPECT_EQ(skipped.List()[0].pattern, "*.svg");
    EXPECT_EQ(skipped.List()[0].files, 1u);
}

}  // namespace
}  // namespace harrowdale
