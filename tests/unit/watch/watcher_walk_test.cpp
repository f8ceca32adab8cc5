#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "project/watch_list.h"
#include "support/ftp_servers.h"
#include "watch/inotify_watch_set.h"
#include "watch/task_ignores.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;

// A tree wide enough to be walked the way large trees are, driven without a watcher thread: a
// rescan after "events were lost" compares every folder with what the walk kept of it, so it
// shows a folder the walk missed, listed wrong or hung at the wrong place.
class WatcherWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(fd, 0);
        site = dir.path() + "/site";
        outside = dir.path() + "/outside";
        fs::create_directories(site);
        fs::create_directories(outside + "/a/b");
    }
    void TearDown() override { ::close(fd); }

    // An hour old, so that a rescan in the same second does not count it as changed.
    static void Age(const std::string& path) {
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), hourAgo, AT_SYMLINK_NOFOLLOW);
    }
    static void Put(const std::string& path, const std::string& text = "x") {
        fs::create_directories(fs::path(path).parent_path());
        test::WriteLocalFile(path, text);
        Age(path);
    }
    static void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        Age(path);
    }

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
        reports.clear();
        return lines;
    }

    test::TempDir dir;
    std::string site;
    std::string outside;
    int fd = -1;
    std::vector<std::string> reports;
    std::vector<WatcherNotice> notices;
};

std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

TEST_F(WatcherWalkTest, AWideTreeIsWatchedWholeAndEveryFolderIsRememberedAtItsPlace) {
    // 40 folders of 5 subfolders each, files at both levels, and links to folders, which are
    // never followed: one to a sibling, one out of the tree, one to the tree's own top.
    for (int t = 0; t < 40; ++t) {
        const std::string top = site + "/t" + Two(t);
        Put(top + "/index.html");
        for (int u = 0; u < 5; ++u) {
            Put(top + "/u" + std::to_string(u) + "/f.html");
            Put(top + "/u" + std::to_string(u) + "/g.html");
        }
    }
    Link("../t08", site + "/t07/sibling");
    Link(outside, site + "/t09/away");
    Link(site, site + "/t10/u3/loop");

    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site, true});
    EXPECT_EQ(watched.WatchCount(), 241u);
    EXPECT_TRUE(notices.empty());

    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(), std::vector<std::string>{}) << "every folder listed as it is";

    test::WriteLocalFile(site + "/t33/u4/f.html", "longer");
    test::WriteLocalFile(site + "/t21/u0/new.html", "x");
    fs::create_directories(site + "/t05/u2/deeper");
    test::WriteLocalFile(site + "/t05/u2/deeper/x.html", "x");
    fs::remove(site + "/t12/u1/g.html");
    fs::remove_all(site + "/t39/u1");
    test::WriteLocalFile(outside + "/a/b/not-ours.html", "x");
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Added t05/u2/deeper", "Added t05/u2/deeper/x.html",
                                                    "Added t21/u0/new.html", "Modified t33/u4/f.html",
                                                    "Removed t12/u1/g.html", "Removed t39/u1"}));
    EXPECT_EQ(watched.WatchCount(), 241u) << "t05/u2/deeper's watch added, t39/u1's gone";
}

TEST_F(WatcherWalkTest, TwoRootsOverOneWideTreeShareItsWatches) {
    for (int t = 0; t < 30; ++t) {
        for (int u = 0; u < 3; ++u) {
            Put(site + "/t" + Two(t) + "/u" + std::to_string(u) + "/f.html");
        }
    }
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.Add({site + "/t04", true});
    ASSERT_EQ(watched.WatchCount(), 4u);
    // The wide walk meets the folder that is already a root of its own on the way.
    watched.Add({site, true});
    EXPECT_EQ(watched.WatchCount(), 121u);

    test::WriteLocalFile(site + "/t04/u2/new.html", "x");
    test::WriteLocalFile(site + "/t17/u1/new.html", "x");
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    // Each root names the file from where it stands.
    EXPECT_EQ(Reported(), (std::vector<std::string>{"Added t04/u2/new.html", "Added t17/u1/new.html",
                                                    "Added u2/new.html"}));
}

TEST_F(WatcherWalkTest, IgnoredFoldersOfAWideTreeGetNoWatch) {
    // cache/ left out at every depth, but let in again below t03 by t03's own ignore file.
    Put(site + "/.harrowdaleignore", "cache/\n");
    for (int t = 0; t < 30; ++t) {
        const std::string top = site + "/t" + Two(t);
        Put(top + "/keep/c/k.html");
        Put(top + "/cache/a/x.html");
        Put(top + "/cache/b/y.html");
    }
    Put(site + "/t03/.harrowdaleignore", "!cache/\n");

    WatchList tasks;
    Task task;
    task.source = {site, true};
    task.includePatterns = "*";
    tasks.Append(task);
    TaskIgnores ignores(&tasks);
    InotifyWatchSet watched(fd, Report(), Notify());
    watched.SetIgnore(&ignores);
    watched.Add(task.source);
    // site, 30 folders with keep and keep/c each, and t03's cache with its two.
    EXPECT_EQ(watched.WatchCount(), 94u);

    test::WriteLocalFile(site + "/t11/cache/a/new.html", "x");
    test::WriteLocalFile(site + "/t03/cache/a/new.html", "x");
    test::WriteLocalFile(site + "/t11/keep/c/new.html", "x");
    watched.Handle(MakeDecoded(DecodedKind::Overflow));
    EXPECT_EQ(Reported(),
              (std::vector<std::string>{"Added t03/cache/a/new.html", "Added t11/keep/c/new.html"}));
}

}  // namespace
}  // namespace harrowdale
