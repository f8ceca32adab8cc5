#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/ftp_servers.h"
#include "watch/inotify_watch_set.h"

namespace harrowdale {
namespace {

// After the kernel's queue overflowed, the watch set rescans against its snapshot. The kernel's
// own overflow cannot be provoked here without lowering a system-wide limit, so the watch set is
// driven directly, with a real inotify descriptor whose events are never read: exactly what
// "events were lost" looks like.
class WatcherRescanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(fd, 0);
        site = dir.path() + "/site";
        ::mkdir(site.c_str(), 0755);
        ::mkdir((site + "/sub").c_str(), 0755);
        ::mkdir((site + "/keep").c_str(), 0755);
        for (const char* name :
             {"/same.html", "/changed.html", "/deleted.html", "/sub/c.html", "/keep/k.html"}) {
            test::WriteLocalFile(site + name, "one");
            // Existing files are usually old; one written in the same second as the listing
            // counts as changed on a rescan, which is a duplicate upload, not a loss.
            const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, (site + name).c_str(), hourAgo, 0);
        }
    }
    void TearDown() override { ::close(fd); }

    // What the watch set reports and says, collected for the test to compare.
    InotifyWatchSet::Report Report() {
        return [this](const WatchTarget&, const std::string& name, const std::string*, ChangeAction action) {
            reports.push_back(std::string(ChangeActionName(action)) + " " + name);
        };
    }
    InotifyWatchSet::Notify Notify() {
        return [this](const WatcherNotice& notice) { notices.push_back(notice); };
    }

    std::vector<std::string> Reported() {
        std::vector<std::string> lines = reports;
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    test::TempDir dir;
    std::string site;
    int fd = -1;
    std::vector<std::string> reports;
    std::vector<WatcherNotice> notices;
};

TEST_F(WatcherRescanTest, OverflowReportsEveryDifferenceOnceAndSaysChangesWereLost) {
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, true});
    ASSERT_EQ(watched.WatchCount(), 3u);

    test::WriteLocalFile(site + "/changed.html", "a longer text");
    ::unlink((site + "/deleted.html").c_str());
    test::WriteLocalFile(site + "/new.html", "x");
    ::mkdir((site + "/newdir").c_str(), 0755);
    test::WriteLocalFile(site + "/newdir/x.html", "x");
    test::WriteLocalFile(site + "/keep/k2.html", "x");
    ::unlink((site + "/sub/c.html").c_str());
    ::rmdir((site + "/sub").c_str());

    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Added keep/k2.html", "Added new.html", "Added newdir",
                                                    "Added newdir/x.html", "Modified changed.html",
                                                    "Removed deleted.html", "Removed sub"}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, WatcherNoticeKind::ChangesLost);
    EXPECT_EQ(WatcherNoticeText(notices[0]), "Changes were lost, rescanned: " + site);
    EXPECT_EQ(watched.WatchCount(), 3u) << "sub's watch gone, newdir's added";

    // The snapshot now holds what was reported: a second rescan finds nothing new.
    reports.clear();
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_TRUE(reports.empty());
}

TEST_F(WatcherRescanTest, FolderWithoutSubfoldersComparesOnlyItsOwnEntries) {
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, false});
    ASSERT_EQ(watched.WatchCount(), 1u);
    test::WriteLocalFile(site + "/keep/k.html", "changed below, not seen");
    test::WriteLocalFile(site + "/same.html", "changed here");
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Modified same.html"}));
}

TEST_F(WatcherRescanTest, ANameThatChangedBetweenFileAndFolderIsGoneAndNew) {
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, true});
    ASSERT_EQ(watched.WatchCount(), 3u);
    ASSERT_EQ(std::system(("cd '" + site +
                           "' && rm -r sub && printf x > sub && rm same.html && mkdir same.html && " +
                           "printf y > same.html/inside.html")
                              .c_str()),
              0);
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Added same.html", "Added same.html/inside.html",
                                                    "Added sub", "Removed same.html", "Removed sub"}));
    EXPECT_EQ(watched.WatchCount(), 3u)
        << "the folder that was a file is watched, the one that is a file not";
}

// The inotify watches the descriptor holds, as the kernel lists them.
std::size_t KernelWatches(int fd) {
    const std::string info = test::ReadLocalFile("/proc/self/fdinfo/" + std::to_string(fd));
    std::size_t count = 0;
    for (std::size_t at = info.find("inotify wd:"); at != std::string::npos;
         at = info.find("inotify wd:", at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(WatcherRescanTest, AFolderThatCameBackWhileEventsWereLostIsFoundByTheRescan) {
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, true});
    ASSERT_EQ(KernelWatches(fd), 3u);
    // A file the watcher was told about is known exactly.
    watched.Handle(MakeDecoded(DecodedKind::Modified, 1, "same.html"));
    reports.clear();

    // The kernel said the folder moved (its first watch on a fresh descriptor is 1); what it
    // says after that is never read.
    const std::string old = dir.path() + "/site.old";
    ASSERT_EQ(::rename(site.c_str(), old.c_str()), 0);
    DecodedEvent moved = MakeDecoded(DecodedKind::WatchGone, 1);
    moved.reason = GoneReason::Moved;
    watched.Handle(moved);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(WatcherNoticeText(notices[0]), "Folder no longer watched: " + site + " (renamed or moved)");
    ASSERT_EQ(watched.Folders().size(), 1u);
    EXPECT_TRUE(watched.Folders()[0].waiting);
    EXPECT_EQ(watched.WatchCount(), 0u);
    EXPECT_EQ(KernelWatches(fd), 1u) << "only the folder above it is watched";

    // Back, with the old files as they were, one changed and one new.
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    ASSERT_EQ(std::system(("cp -a '" + old + "/.' '" + site + "'").c_str()), 0);
    test::WriteLocalFile(site + "/changed.html", "a longer text");
    test::WriteLocalFile(site + "/sub/new.html", "x");
    notices.clear();
    watched.Handle(MakeDecoded(DecodedKind::Overflow));

    // Copies keep their modification times but not their change times: a file known exactly is
    // the same, the others count as changed, because a replaced folder may hold older versions
    // under old times.
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Added sub/new.html", "Modified changed.html",
                                                    "Modified deleted.html", "Modified keep/k.html",
                                                    "Modified sub/c.html"}));
    ASSERT_EQ(notices.size(), 1u) << "a folder that was waited for is not said to have lost changes";
    EXPECT_EQ(WatcherNoticeText(notices[0]), "Folder watched again: " + site);
    EXPECT_FALSE(watched.Folders()[0].waiting);
    EXPECT_EQ(watched.WatchCount(), 3u);
    EXPECT_EQ(KernelWatches(fd), 3u) << "the watch on the folder above is let go";

    watched.Remove({site, true});
    EXPECT_EQ(KernelWatches(fd), 0u);
}

TEST_F(WatcherRescanTest, AWaitingFolderNoLongerWantedLeavesNothingWatched) {
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, false});
    ASSERT_EQ(std::system(("rm -rf '" + site + "'").c_str()), 0);
    DecodedEvent deleted = MakeDecoded(DecodedKind::WatchGone, 1);
    deleted.reason = GoneReason::Deleted;
    watched.Handle(deleted);
    ASSERT_EQ(watched.Folders().size(), 1u);
    EXPECT_EQ(KernelWatches(fd), 1u);
    watched.Remove({site, false});
    EXPECT_TRUE(watched.Folders().empty());
    EXPECT_EQ(KernelWatches(fd), 0u);
}

}  // namespace
}  // namespace harrowdale
