/*
 * Runs a real FolderWatcher on temporary folders, changes them with shell commands and file
 * writes, and checks what it reports. The watcher's own thread calls Recorder, which stores each
 * change and notice under a lock and wakes the waiting test. Most tests follow one order: Watch a
 * folder, make a change, Settle by waiting for a marker file, compare what For returns, then
 * Clear. Counters and folder states come from polling Status, which can lag behind the callbacks,
 * so tests wait for a value where that matters.
 */
#include "watch/folder_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;
// Upper limit for each wait. Waits end as soon as their condition holds, so the full time is spent
// only when a test is failing.
constexpr auto kDeadline = 20s;

// One reported change, held as copies so that the test thread can read it after the callback has
// returned. A change without a second name is stored with an empty newName.
struct Seen {
    std::string folder;
    bool subfolders;
    ChangeAction action;
    std::string name;
    std::string newName;

    bool operator==(const Seen&) const = default;
    // Gives the ordering that std::set and std::sort need further down. Fields are compared in the
    // order they are declared, so reordering them changes how reports sort but not which ones are
    // equal.
    auto operator<=>(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.folder << (s.subfolders ? "(sub)" : "") << " " << ChangeActionName(s.action) << " "
               << s.name << (s.newName.empty() ? "" : " -> " + s.newName);
}

// Collects what the watcher reports, and lets a test wait for a condition with a generous deadline.
class Recorder {
public:
    // Static because the watcher takes a plain function and a context pointer; the context is the
    // Recorder itself. It runs on the watcher thread, so nothing more is reported until it
    // returns.
    static void OnChange(void* context, const WatchTarget* target, const std::string* name,
                         const std::string* newName, ChangeAction action) {
        auto* self = static_cast<Recorder*>(context);
        // A unique_lock is needed because the wait below has to give the lock up. Otherwise the
        // test could never get in to call WaitBlocked or Release.
        std::unique_lock guard(self->lock_);
        self->changes_.push_back(
            {target->path, target->includeSubfolders, action, *name, newName ? *newName : ""});
        if (self->blockNext_) {
            // Disarmed before waiting, so one BlockNext holds exactly one change.
            self->blockNext_ = false;
            self->blocked_ = true;
            // Wakes WaitBlocked before this thread goes to sleep. The change is already stored by
            // then, so a test that sees the block can also read the change.
            self->wake_.notify_all();
            self->wake_.wait(guard, [self] { return !self->blocked_; });
        }
        self->wake_.notify_all();
    }
    static void OnNotice(void* context, const WatcherNotice& notice) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock_);
        self->notices_.push_back(notice);
        self->wake_.notify_all();
    }

    // Returns true as soon as the condition holds, at once if it already does, and false when the
    // deadline passes. The condition runs with lock_ held, so it must use the two lists it is
    // given: calling Changes or Notices from inside it would lock the same mutex twice.
    bool WaitFor(
        const std::function<bool(const std::vector<Seen>&, const std::vector<WatcherNotice>&)>& done) {
        std::unique_lock guard(lock_);
        return wake_.wait_for(guard, kDeadline, [&] { return done(changes_, notices_); });
    }
    // Searches everything recorded since the last Clear. An equal change from an earlier step
    // satisfies it immediately, so clear first or use a new file name.
    bool WaitForChange(const Seen& wanted) {
        return WaitFor([&](const auto& changes, const auto&) {
            return std::find(changes.begin(), changes.end(), wanted) != changes.end();
        });
    }
    bool WaitForNotice(WatcherNoticeKind kind) {
        return WaitFor([&](const auto&, const auto& notices) {
            return std::any_of(notices.begin(), notices.end(), [&](const auto& n) { return n.kind == kind; });
        });
    }
    // Returns a copy, so the caller can loop over it while the watcher thread goes on adding to
    // the original.
    std::vector<Seen> Changes() {
        std::lock_guard guard(lock_);
        return changes_;
    }
    std::vector<WatcherNotice> Notices() {
        std::lock_guard guard(lock_);
        return notices_;
    }
    // Forgets changes and notices alike. A later check on the number of notices counts only those
    // that came after this call.
    void Clear() {
        std::lock_guard guard(lock_);
        changes_.clear();
        notices_.clear();
    }
    // The next reported change holds the watcher thread until Release().
    void BlockNext() {
        std::lock_guard guard(lock_);
        blockNext_ = true;
    }
    bool WaitBlocked() {
        std::unique_lock guard(lock_);
        return wake_.wait_for(guard, kDeadline, [&] { return blocked_; });
    }
    // Does no harm when nothing is held, which lets TearDown call it every time. A BlockNext that
    // no change has used yet stays armed.
    void Release() {
        std::lock_guard guard(lock_);
        blocked_ = false;
        wake_.notify_all();
    }

private:
    // Guards every field below it, since the watcher thread writes them and the test thread reads
    // them.
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Seen> changes_;
    std::vector<WatcherNotice> notices_;
    // Set by the test and cleared by the callback. blocked_ goes the other way: the callback sets
    // it and Release clears it.
    bool blockNext_ = false;
    bool blocked_ = false;
};

void Write(const std::string& path, const std::string& text) {
    test::WriteLocalFile(path, text);
}

// Waits for the command to finish, so all its changes to the disk have been made when this
// returns. A failing command leaves only this helper; the calling test records the failure and
// carries on.
void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class FolderWatcherTest : public ::testing::Test {
protected:
    // Starts the thread with nothing to watch. Each test adds its own folders, which is why the
    // first request of a test is also the first one handled.
    void SetUp() override {
        site = dir.path() + "/site";
        outside = dir.path() + "/outside";
        ::mkdir(site.c_str(), 0755);
        ::mkdir(outside.c_str(), 0755);
        ASSERT_TRUE(watcher.StartWatching(&Recorder::OnChange, &recorder, &Recorder::OnNotice));
    }
    void TearDown() override {
        // Has to come before the stop. A stop request waits in the queue behind a callback that is
        // still held, so a test that ended early while blocking would hang here.
        recorder.Release();
        watcher.StopWatching();
    }

    // Adds a folder and waits until the watcher thread has taken the request.
    void Watch(const std::string& path, bool subfolders) {
        // Read before the request is sent. Read afterwards, it might already include the request,
        // and the wait would be for one that never comes. With 4 handled so far, this waits for
        // the fifth.
        const uint64_t before = watcher.Status().requestsHandled;
        watcher.AddFolder({path, subfolders});
        WaitHandled(before + 1);
    }
    void Unwatch(const std::string& path, bool subfolders) {
        const uint64_t before = watcher.Status().requestsHandled;
        watcher.RemoveFolder({path, subfolders});
        WaitHandled(before + 1);
    }
    // The status is published after each batch of events, so it may lag behind a notice.
    void WaitStatus(const std::function<bool(const WatcherStatus&)>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done(watcher.Status())) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, kDeadline);
            std::this_thread::sleep_for(2ms);
        }
    }
    // Takes a total, not a number of further requests. Going past the count is fine, since only a
    // smaller number keeps it waiting.
    void WaitHandled(uint64_t count) {
        const auto start = std::chrono::steady_clock::now();
        while (watcher.Status().requestsHandled < count) {
            ASSERT_LT(std::chrono::steady_clock::now() - start, kDeadline);
            std::this_thread::sleep_for(2ms);
        }
    }
    // Changes are reported in order, so once a marker made after some action is seen, anything
    // that action was going to report has been reported.
    void Settle(const std::string& folder, bool subfolders) {
        // The counter gives a name not used before in this test, so the wait cannot be satisfied
        // by an older marker. The marker goes directly into the watched folder, so it is reported
        // even without subfolders.
        const std::string name = "marker" + std::to_string(markers++) + ".txt";
        Write(folder + "/" + name, "m");
        ASSERT_TRUE(recorder.WaitForChange({folder, subfolders, ChangeAction::Added, name, ""})) << name;
    }
    // The reports for this folder, without the markers.
    std::vector<Seen> For(const std::string& folder, bool subfolders) {
        std::vector<Seen> result;
        for (const Seen& s : recorder.Changes()) {
            // rfind with position 0 only asks whether the name starts with \"marker\". A test must
            // not use such a name for a file it wants to see here. The order of the reports is
            // kept.
            if (s.folder == folder && s.subfolders == subfolders && s.name.rfind("marker", 0) != 0) {
                result.push_back(s);
            }
        }
        return result;
    }

    test::TempDir dir;
    std::string site;
    std::string outside;
    Recorder recorder;
    // Declared after recorder and dir, so it is destroyed before them and never outlives the
    // object its callbacks write to.
    FolderWatcher watcher;
    int markers = 0;
};

// Replays the ways editors save a file and compares the exact reports, in order. What counts is
// that the final name turns up, by a Modified, an Added or a rename that carries it as the new
// name.
TEST_F(FolderWatcherTest, EditorSavesEachReportTheSavedName) {
    Watch(site, false);
    // Creates the file the first save overwrites. Settling and clearing keeps its own Added report
    // out of that comparison.
    Write(site + "/page.html", "v1");
    Settle(site, false);
    recorder.Clear();

    struct Save {
        const char* what;
        std::string command;  // run with the site folder as current directory
        std::vector<Seen> expected;
    };
    const auto S = [&](ChangeAction action, std::string name, std::string newName = "") {
        return Seen{site, false, action, std::move(name), std::move(newName)};
    };
    // Overwriting in place gives Modified, while a file closed under a new name gives Added. In
    // the third save the file is still open when it is renamed, so \".goutputstream-1\" is never
    // reported and the close reports \"page.html\", even though that name existed before. A rename
    // is one report carrying both names.
    const std::vector<Save> saves = {
        {"in place", "printf v2 > page.html", {S(ChangeAction::Modified, "page.html")}},
        {"temporary file then rename",
         "printf v3 > .page.tmp && mv .page.tmp page.html",
         {S(ChangeAction::Added, ".page.tmp"), S(ChangeAction::RenamedNewName, ".page.tmp", "page.html")}},
        {"renamed while open, closed after the rename",
         "exec 3>.goutputstream-1 && printf v4 >&3 && mv .goutputstream-1 page.html && exec 3>&-",
         {S(ChangeAction::Added, "page.html")}},
        {"backup rename then a new file",
         "mv page.html page.html~ && printf v5 > page.html",
         {S(ChangeAction::RenamedNewName, "page.html", "page.html~"), S(ChangeAction::Added, "page.html")}},
        {"reading reports nothing", "cat page.html > /dev/null && ls -l > /dev/null", {}},
    };
    // The saves run in sequence in one folder, each starting from the page.html the one before
    // left behind, so their order matters.
    for (const Save& save : saves) {
        Shell("cd '" + site + "' && " + save.command);
        Settle(site, false);
        EXPECT_EQ(For(site, false), save.expected) << save.what;
        recorder.Clear();
    }
}

// Writes to a new file do not produce reports of their own; closing it does. Two writes and one
// close must give a single Added.
TEST_F(FolderWatcherTest, SlowWriterIsReportedOnceWhenItCloses) {
    Watch(site, false);
    const int fd = ::open((site + "/big.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "part one", 8), 8);
    // The marker shows that the watcher has worked past the first write, so the empty list that
    // follows is a real result and not just an early look.
    Settle(site, false);
    EXPECT_TRUE(For(site, false).empty()) << "nothing while the file is still being written";
    ASSERT_EQ(::write(fd, "part two", 8), 8);
    ::close(fd);
    Settle(site, false);
    EXPECT_EQ(For(site, false), (std::vector<Seen>{{site, false, ChangeAction::Added, "big.zip", ""}}));
}

TEST_F(FolderWatcherTest, NewDirectoryTreeIsSeenInFull) {
    Watch(site, true);
    // seq puts \" d/e/f\" between the numbers, so touch receives d/e/f1, d/e/f2 and so on up to
    // d/e/f100. The files appear right after their folders, possibly before the watcher has
    // reached d/e, and must be reported all the same.
    Shell("cd '" + site + "' && mkdir -p d/e && touch d/e/f$(seq -s ' d/e/f' 1 100)");
    ASSERT_TRUE(recorder.WaitFor([&](const auto& changes, const auto&) {
        for (int i = 1; i <= 100; ++i) {
            const Seen wanted{site, true, ChangeAction::Added, "d/e/f" + std::to_string(i), ""};
            if (std::find(changes.begin(), changes.end(), wanted) == changes.end()) {
                return false;
            }
        }
        return true;
    }));
    const auto changes = For(site, true);
    // Only the first report is fixed: the folder comes before anything in it.
    EXPECT_EQ(changes.front(), (Seen{site, true, ChangeAction::Added, "d", ""}));
}

// Lets folders appear while the first walk of the tree is under way. Whether a folder was there
// before the walk reached its parent or came later, it must end up with exactly one watch.
TEST_F(FolderWatcherTest, FoldersMadeWhileAWideTreeIsWalkedAreWatchedToo) {
    // Wide enough to be walked the way large trees are, and slow enough to make folders during it.
    Shell("cd '" + site + "' && mkdir -p t$(seq -s ' t' 1 60) && for t in t*; do mkdir -p " +
          "$t/u$(seq -s \" $t/u\" 1 20); done");
    // Steps through t1, t4 and so on to t58, which is 20 folders, and adds new and inner folders
    // to each in three rounds. Running beside AddFolder, it can land before, during or after the
    // walk of any given folder.
    std::thread maker([&] {
        for (int round = 0; round < 3; ++round) {
            for (int t = 1; t <= 60; t += 3) {
                const std::string folder = site + "/t" + std::to_string(t) + "/new" + std::to_string(round);
                ::mkdir(folder.c_str(), 0755);
                ::mkdir((folder + "/inner").c_str(), 0755);
                Write(folder + "/inner/early.html", "x");
            }
        }
    });
    // Sent without waiting, so that the walk and the maker thread overlap. The maker is joined
    // before anything is counted, as the number of folders must be final by then.
    watcher.AddFolder({site, true});
    maker.join();
    WaitHandled(1);
    // Starts at 1 for the site folder itself, which the directory iterator does not return.
    std::size_t folders = 1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
        folders += entry.is_directory() ? 1 : 0;
    }
    // Checks the tree itself first: 1 site, 60 t folders, 1200 u folders and 120 made by the
    // thread, 1381 in all. A wrong total here points to the setup and not to the watcher.
    ASSERT_EQ(folders, 1u + 60 + 60 * 20 + 3 * 20 * 2);
    // Asks for equality, so a folder that was missed and one that was counted twice both make the
    // wait run out.
    WaitStatus([&](const WatcherStatus& status) { return status.directoryWatches == folders; });

    // These files are written only after the watch count is right, so they test the watches
    // themselves. The early.html files are not checked, since they could have been found by a
    // listing.
    std::vector<Seen> wanted;
    for (int round = 0; round < 3; ++round) {
        for (int t = 1; t <= 60; t += 3) {
            const std::string name =
                "t" + std::to_string(t) + "/new" + std::to_string(round) + "/inner/late.html";
            Write(site + "/" + name, "x");
            wanted.push_back({site, true, ChangeAction::Added, name, ""});
        }
    }
    // Adds one folder from the original tree, to show that the ordinary part of the walk is
    // covered as well.
    Write(site + "/t60/u20/late.html", "x");
    wanted.push_back({site, true, ChangeAction::Added, "t60/u20/late.html", ""});
    EXPECT_TRUE(recorder.WaitFor([&](const auto& changes, const auto&) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const Seen& one) {
            return std::find(changes.begin(), changes.end(), one) != changes.end();
        });
    }));
}

// A move inside the watched tree is one rename with both names. Across its edge the watcher knows
// only one side, so a move in is Added for the folder and all it holds, and a move out is a single
// Removed for the top name.
TEST_F(FolderWatcherTest, RenamesAndMovesInsideAndAcrossTheBoundary) {
    Watch(site, true);
    Shell("mkdir -p '" + site + "/d/e' && printf x > '" + site + "/d/e/f.html' && printf y > '" + site +
          "/a.html'");
    Settle(site, true);
    recorder.Clear();
    // Prepared in a folder that is not watched, so none of this is reported.
    Shell("mkdir -p '" + outside + "/in/sub' && printf z > '" + outside + "/in/sub/g.html' && printf w > '" +
          outside + "/one.html'");

    const auto S = [&](ChangeAction action, std::string name, std::string newName = "") {
        return Seen{site, true, action, std::move(name), std::move(newName)};
    };
    struct Step {
        const char* what;
        std::string command;
        std::vector<Seen> expected;
    };
    // Each step builds on the one before: d has become x by the time one.html is moved into it,
    // and in/sub is moved out only after it came in. After a folder rename, a change below it must
    // carry the new path, x/e/f.html and not d/e/f.html.
    const std::vector<Step> steps = {
        {"rename within",
         "mv site/a.html site/b.html",
         {S(ChangeAction::RenamedNewName, "a.html", "b.html")}},
        {"directory rename, then a change inside keeps the right name",
         "mv site/d site/x && printf again >> site/x/e/f.html",
         {S(ChangeAction::RenamedNewName, "d", "x"), S(ChangeAction::Modified, "x/e/f.html")}},
        {"file moved in", "mv outside/one.html site/x/one.html", {S(ChangeAction::Added, "x/one.html")}},
        {"directory moved in, then a file made inside it",
         "mv outside/in site/in && touch site/in/sub/new.html",
         {S(ChangeAction::Added, "in"), S(ChangeAction::Added, "in/sub"),
          S(ChangeAction::Added, "in/sub/g.html"), S(ChangeAction::Added, "in/sub/new.html")}},
        {"moved out", "mv site/b.html outside/b.html", {S(ChangeAction::Removed, "b.html")}},
        {"directory moved out: nothing below it is reported afterwards",
         "mv site/in outside/in2 && touch outside/in2/sub/late.html",
         {S(ChangeAction::Removed, "in")}},
    };
    for (const Step& step : steps) {
        Shell("cd '" + dir.path() + "' && " + step.command);
        ASSERT_TRUE(recorder.WaitForChange(step.expected.back())) << step.what;
        Settle(site, true);
        // A file made inside a folder that was just moved in may be found by the folder's listing or by
        // its own event, so files of one folder come in either order; a folder still comes before what
        // it holds.
        const auto unsorted = For(site, true);
        // Sorted copies are compared so that the order of files does not matter. The unsorted list
        // is kept for the ordering check below.
        auto seen = unsorted;
        auto expected = step.expected;
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected) << step.what;
        for (std::size_t i = 0; i < unsorted.size(); ++i) {
            for (std::size_t j = i + 1; j < unsorted.size(); ++j) {
                // Fails if a later report names a folder that contains an earlier one: \"in/sub\"
                // followed by \"in\" would match, as \"in/sub\" starts with \"in/\". The added
                // slash stops \"in\" from matching a name such as \"index.html\".
                EXPECT_NE(unsorted[i].name.rfind(unsorted[j].name + "/", 0), 0u)
                    << step.what << ": " << unsorted[j] << " came after what it holds";
            }
        }
        recorder.Clear();
    }
}

// A trailing slash does not make a different folder. Both requests share one entry whose reference
// count goes 1, 2, 1, 0, and the watch is given up only at the end.
TEST_F(FolderWatcherTest, SameFolderTwiceIsOneWatchCountedTwice) {
    Watch(site, false);
    Watch(site + "/", false);
    auto status = watcher.Status();
    ASSERT_EQ(status.folders.size(), 1u);
    EXPECT_EQ(status.folders[0].referenceCount, 2u);
    EXPECT_EQ(status.folders[0].target.path, site) << "the first request's text is the folder's";
    EXPECT_EQ(status.directoryWatches, 1u);

    // Removed under the second spelling while the first was registered. The count drops to 1, so
    // the folder must still report.
    Unwatch(site + "/", false);
    Write(site + "/still.html", "x");
    ASSERT_TRUE(recorder.WaitForChange({site, false, ChangeAction::Added, "still.html", ""}));

    Unwatch(site, false);
    status = watcher.Status();
    EXPECT_TRUE(status.folders.empty());
    EXPECT_EQ(status.directoryWatches, 0u);
}

// The subfolder flag is part of what identifies a folder here, so the same path gives two entries.
// A change in the top folder is reported once for each, and one in sub only for the entry that
// includes subfolders.
TEST_F(FolderWatcherTest, OneFolderWithAndWithoutSubfoldersReportsTwice) {
    Shell("mkdir '" + site + "/sub'");
    Watch(site, true);
    Watch(site, false);
    EXPECT_EQ(watcher.Status().folders.size(), 2u);
    EXPECT_EQ(watcher.Status().directoryWatches, 2u) << "the top folder's watch is shared";
    Write(site + "/top.html", "x");
    Write(site + "/sub/deep.html", "x");
    // One marker for each entry, since a marker seen for one says nothing about the reports of the
    // other.
    Settle(site, false);
    Settle(site, true);
    EXPECT_EQ(For(site, true), (std::vector<Seen>{{site, true, ChangeAction::Added, "top.html", ""},
                                                  {site, true, ChangeAction::Added, "sub/deep.html", ""}}));
    EXPECT_EQ(For(site, false), (std::vector<Seen>{{site, false, ChangeAction::Added, "top.html", ""}}));

    // Removing the subtree watch keeps the shared top watch for the other.
    Unwatch(site, true);
    // From 2 down to 1: the watch on sub goes, and the one on the top folder stays because the
    // other entry still needs it.
    EXPECT_EQ(watcher.Status().directoryWatches, 1u);
    recorder.Clear();
    Write(site + "/after.html", "x");
    ASSERT_TRUE(recorder.WaitForChange({site, false, ChangeAction::Added, "after.html", ""}));
}

TEST_F(FolderWatcherTest, NestedRootsEachGetTheirOwnRelativeName) {
    Shell("mkdir -p '" + site + "/blog/img'");
    Watch(site, true);
    Watch(site + "/blog", true);
    // site, blog and blog/img make three watches although blog lies under both roots. Removing
    // site later leaves the two that blog needs.
    EXPECT_EQ(watcher.Status().directoryWatches, 3u);
    Write(site + "/blog/img/a.png", "x");
    // One write leads to two reports, each with the name relative to its own root: blog/img/a.png
    // for the site and img/a.png for the blog.
    ASSERT_TRUE(recorder.WaitForChange({site, true, ChangeAction::Added, "blog/img/a.png", ""}));
    ASSERT_TRUE(recorder.WaitForChange({site + "/blog", true, ChangeAction::Added, "img/a.png", ""}));
    Unwatch(site, true);
    EXPECT_EQ(watcher.Status().directoryWatches, 2u);
    Write(site + "/blog/img/b.png", "x");
    ASSERT_TRUE(recorder.WaitForChange({site + "/blog", true, ChangeAction::Added, "img/b.png", ""}));
}

TEST_F(FolderWatcherTest, DisabledChangesAreDroppedForGood) {
    Watch(site, false);
    watcher.enabled = false;
    // changesSeen also counts changes that are dropped while disabled. Waiting for it to rise
    // shows that the watcher has dealt with paused.html before reporting is switched on again;
    // otherwise that file could still be reported.
    const uint64_t before = watcher.Status().changesSeen;
    Write(site + "/paused.html", "x");
    const auto start = std::chrono::steady_clock::now();
    while (watcher.Status().changesSeen == before) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, kDeadline);
        std::this_thread::sleep_for(2ms);
    }
    watcher.enabled = true;
    Settle(site, false);
    EXPECT_TRUE(For(site, false).empty()) << "a change made while paused is not reported afterwards";
    Write(site + "/resumed.html", "x");
    ASSERT_TRUE(recorder.WaitForChange({site, false, ChangeAction::Added, "resumed.html", ""}));
}

// Takes a watched folder away and brings it back in five ways. Each round checks the notice, the
// waiting state without any watches, and then that only the differences from what was last seen
// are reported.
TEST_F(FolderWatcherTest, AFolderThatGoesAwayIsWaitedForAndComparedWhenItIsBack) {
    struct Case {
        const char* what;
        std::string leave;  // run in the case's own folder, which holds site/a.html and site/sub/b.html
        std::string back;
        std::set<Seen> expected;  // for site, without markers; a file may be seen twice on its way back
    };
    const auto S = [](const std::string& folder, ChangeAction action, std::string name) {
        return Seen{folder, true, action, std::move(name), ""};
    };
    // Leaves the folder empty because each case has its own path, unknown when the table is built.
    // The reports have their folder cleared before they are compared.
    const auto R = [&](ChangeAction action, std::string name) { return S("", action, std::move(name)); };
    // Moving the folder away keeps the last known contents for comparison: an unchanged copy of
    // a.html is not mentioned, and a missing sub is Removed. After rm the contents were already
    // reported as removed, so whatever is found again is Added. That is why the third case expects
    // a.html as new and says nothing about sub.
    const std::vector<Case> cases = {
        {"renamed away and back", "mv site site.old", "mv site.old site", {}},
        {"replaced by a copy with one file changed and one added",
         "mv site site.old",
         "cp -a site.old site.new && printf changed > site.new/sub/b.html && printf new > site.new/c.html && "
         "mv site.new site",
         {R(ChangeAction::Added, "c.html"), R(ChangeAction::Modified, "sub/b.html")}},
        {"deleted and made again",
         "rm -r site",
         "mkdir site && printf x > site/a.html",
         {R(ChangeAction::Added, "a.html")}},
        {"deleted with the folder above it, made again with mkdir -p",
         "rm -r \"$PWD\"",
         "mkdir -p site/sub && printf y > site/sub/b.html",
         {R(ChangeAction::Added, "sub"), R(ChangeAction::Added, "sub/b.html")}},
        {"back as a symbolic link to a folder",
         "mv site site.old",
         "mkdir real && printf z > real/a.html && ln -s real site",
         {R(ChangeAction::Modified, "a.html"), R(ChangeAction::Removed, "sub")}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Cases leave folders such as site.old behind, so each works in a folder of its own.
        const std::string folder = dir.path() + "/case" + std::to_string(i);
        const std::string path = folder + "/site";
        Shell("mkdir -p '" + path + "/sub'");
        Watch(path, true);
        // Written while watched, so what the watcher last saw of them is exact.
        Write(path + "/a.html", "a");
        Write(path + "/sub/b.html", "b");
        Settle(path, true);
        recorder.Clear();

        Shell("cd '" + folder + "' && " + c.leave);
        ASSERT_TRUE(recorder.WaitForNotice(WatcherNoticeKind::FolderGone));
        // Waits until the folder is marked as waiting and its last watch is gone. Bringing it back
        // sooner could mix the end of leaving with the return.
        WaitStatus([](const WatcherStatus& status) {
            return status.folders.size() == 1 && status.folders[0].waiting && status.directoryWatches == 0;
        });
        // This also drops the FolderGone notice, which is why exactly one notice is expected
        // further down.
        recorder.Clear();  // the removals on the way out

        // One case deletes this folder along with the site, so it is made again before changing
        // into it.
        Shell("mkdir -p '" + folder + "' && cd '" + folder + "' && " + c.back);
        ASSERT_TRUE(recorder.WaitForNotice(WatcherNoticeKind::Resumed));
        // The notice comes before the comparison, which may meet a marker written now.
        for (const Seen& wanted : c.expected) {
            ASSERT_TRUE(recorder.WaitForChange(S(path, wanted.action, wanted.name))) << wanted;
        }
        Settle(path, true);
        // A set, because a file may be reported twice on the way back and should count once.
        std::set<Seen> seen;
        for (Seen s : For(path, true)) {
            s.folder.clear();
            seen.insert(s);
        }
        // A file listed on the way back while it was still being written is reported again when
        // its writer closes it.
        std::erase_if(seen, [&](const Seen& s) {
            return s.action == ChangeAction::Modified && seen.count(R(ChangeAction::Added, s.name));
        });
        EXPECT_EQ(seen, c.expected);
        const auto notices = recorder.Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(WatcherNoticeText(notices[0]), "Folder watched again: " + path);
        WaitStatus([](const WatcherStatus& status) { return !status.folders.at(0).waiting; });

        // Still watched, and what happens to the old folder is none of its business.
        Write(path + "/later.html", "l");
        // Writes into the old folder only where a case left one. Otherwise the if command still
        // ends with status 0, so Shell does not fail.
        Shell("cd '" + folder + "' && if [ -d site.old ]; then printf o > site.old/old.html; fi");
        ASSERT_TRUE(recorder.WaitForChange(S(path, ChangeAction::Added, "later.html")));
        Settle(path, true);
        // Goes through all changes and not through For, so a report for the old folder would be
        // noticed under any path.
        for (const Seen& s : recorder.Changes()) {
            EXPECT_EQ(s.name.find("old.html"), std::string::npos) << s;
        }
        // The status check in the next round expects exactly one folder, so this one has to go
        // first.
        Unwatch(path, true);
        recorder.Clear();
    }
    EXPECT_TRUE(watcher.Status().folders.empty());
    EXPECT_EQ(watcher.Status().directoryWatches, 0u);
}

TEST_F(FolderWatcherTest, AWaitingFolderCanBeRemovedAndAddedAgainByItsPath) {
    Watch(site, false);
    Shell("rm -r '" + site + "'");
    ASSERT_TRUE(recorder.WaitForNotice(WatcherNoticeKind::FolderGone));
    // The folder does not exist at this point, so only its path can identify it. The request joins
    // the waiting entry and raises its count to 2, which takes two removals to undo.
    Watch(site + "/", false);
    ASSERT_EQ(watcher.Status().folders.size(), 1u);
    EXPECT_EQ(watcher.Status().folders[0].referenceCount, 2u) << "the waiting folder is known by its path";
    Unwatch(site, false);
    Unwatch(site, false);
    EXPECT_TRUE(watcher.Status().folders.empty());
    // Nothing waits any more: the folder coming back is not reported.
    Shell("mkdir '" + site + "' && printf x > '" + site + "/a.html'");
    // No marker can be used in site, since it is no longer watched. Watching and settling another
    // folder shows that the watcher has moved on past the moment site came back.
    Watch(outside, false);
    Settle(outside, false);
    EXPECT_TRUE(For(site, false).empty());
    // The FolderGone notice from earlier is still in the list, so the kind is checked and not
    // whether the list is empty.
    for (const auto& notice : recorder.Notices()) {
        EXPECT_NE(notice.kind, WatcherNoticeKind::Resumed);
    }
}

// A folder missing when watching starts (a drive not mounted yet, a folder still to be restored)
// is awaited as one that went away is: said once, marked waiting, and watched when it appears,
// with what it holds by then reported as new.
TEST_F(FolderWatcherTest, AFolderMissingAtTheStartIsWatchedOnceItAppears) {
    // The folder above is missing too, so the watcher has to notice both levels appearing.
    const std::string absent = dir.path() + "/later/site";
    Watch(absent, true);
    ASSERT_TRUE(recorder.WaitForNotice(WatcherNoticeKind::CannotWatch));
    EXPECT_EQ(WatcherNoticeText(recorder.Notices().at(0)),
              "Cannot watch folder: " + absent + " (No such file or directory; watched once it appears)");
    WaitStatus(
        [](const WatcherStatus& status) { return status.folders.size() == 1 && status.folders[0].waiting; });
    recorder.Clear();

    // Everything is made in one go, so a.html may exist before site is watched. It must still be
    // reported as Added, because nothing was known of the folder before.
    Shell("mkdir -p '" + absent + "/sub' && printf x > '" + absent + "/sub/a.html'");
    ASSERT_TRUE(recorder.WaitForNotice(WatcherNoticeKind::Resumed));
    ASSERT_TRUE(recorder.WaitForChange({absent, true, ChangeAction::Added, "sub/a.html", ""}));
    WaitStatus([](const WatcherStatus& status) { return !status.folders.at(0).waiting; });
    // Written after the folder has stopped waiting, to show that it is now watched like any other.
    Write(absent + "/b.html", "b");
    ASSERT_TRUE(recorder.WaitForChange({absent, true, ChangeAction::Added, "b.html", ""}));
    Unwatch(absent, true);
    EXPECT_TRUE(watcher.Status().folders.empty());
}

TEST_F(FolderWatcherTest, StopLeavesLaterRequestsQueued) {
    Watch(site, false);
    // Armed before the write, so that hold.html is the change that stops the thread.
    recorder.BlockNext();
    Write(site + "/hold.html", "x");
    ASSERT_TRUE(recorder.WaitBlocked());
    // The thread sits in the callback: Stop and two Adds queue up behind it.
    std::thread stopper([&] { watcher.StopWatching(); });
    // The stop must be in the queue before the two adds. If an add got in first, it would be
    // handled before the stop and the count below would be 1.
    while (watcher.QueuedRequests() < 1) {
        std::this_thread::sleep_for(1ms);
    }
    watcher.AddFolder({outside, false});
    watcher.AddFolder({outside, true});
    recorder.Release();
    stopper.join();
    // The thread takes the stop and ends, so both adds are left unhandled in the queue.
    EXPECT_EQ(watcher.QueuedRequests(), 2u);
    EXPECT_FALSE(watcher.Status().running);

    // A new thread starts from an empty queue.
    ASSERT_TRUE(watcher.StartWatching(&Recorder::OnChange, &recorder, &Recorder::OnNotice));
    // Starting again discards the two leftover adds, so folders requested after a stop have to be
    // added again once the new thread runs.
    EXPECT_EQ(watcher.QueuedRequests(), 0u);
}

}  // namespace
}  // namespace harrowdale
