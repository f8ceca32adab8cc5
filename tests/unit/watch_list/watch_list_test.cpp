/*
 * Checks a list of tasks, first used from one thread and then shared between two under its lock,
 * and after that the comparison that decides whether two sources mean the same folder. The list
 * tests build tasks in memory and read them back mostly as copies by row. The folder tests need a
 * real directory tree, because the answer depends on what is on disk as well as on the text, so a
 * fresh one is made before each test and deleted afterwards.
 */
#include "project/watch_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "project/task.h"

namespace harrowdale {
namespace {

// All fields but the name keep their defaults, so two calls with the same name give equal tasks.
Task Named(const std::string& name) {
    Task task;
    task.name = name;
    return task;
}

TEST(WatchList, DefaultTaskHasTheDocumentedDefaults) {
    WatchList list;
    const Task task = list.CopyAt(0);  // past the end of an empty list
    EXPECT_EQ(task.name, "");
    EXPECT_EQ(task.source.path, "");
    EXPECT_FALSE(task.source.includeSubfolders);
    EXPECT_EQ(task.account, "");
    EXPECT_EQ(task.remoteFolder, "");
    EXPECT_EQ(task.includePatterns, "");
    EXPECT_EQ(task.excludePatterns, "");
    EXPECT_EQ(task.reduceImages, 0);
    EXPECT_EQ(task.maxWidth, 640);
    EXPECT_EQ(task.maxHeight, 480);
    EXPECT_EQ(task.webPages, 1);
    EXPECT_EQ(task.images, 1);
    EXPECT_EQ(task.scripts, 1);
    EXPECT_EQ(task.multimedia, 1);
    EXPECT_EQ(task.documents, 1);
}

TEST(WatchList, EditsKeepOrderAndIgnoreRowsPastTheEnd) {
    WatchList list;
    for (const char* name : {"a", "b", "c"}) {
        list.Append(Named(name));
    }
    // Rows close up after a removal: "b" moves to 0 and "c" to 1, which leaves row 2 just past the
    // end.
    list.RemoveAt(0);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.CopyAt(0).name, "b");
    EXPECT_EQ(list.CopyAt(1).name, "c");
    EXPECT_EQ(list.CopyAt(2), Task{});

    list.ReplaceAt(1, Named("C"));
    // Row 2 equals the count, the nearest row out of range: a replace there must not turn into an
    // append.
    list.ReplaceAt(2, Named("ignored"));
    list.RemoveAt(5);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.CopyAt(1).name, "C");

    list.Append(Named("b"));  // identical tasks are allowed
    EXPECT_EQ(list.CopyAt(0), list.CopyAt(2));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

TEST(WatchList, CopiesAreIndependentOfTheList) {
    WatchList list;
    Task task = Named("original");
    list.Append(task);
    task.name = "changed after append";
    Task copy = list.CopyAt(0);
    copy.name = "changed copy";
    EXPECT_EQ(list.CopyAt(0).name, "original");
}

TEST(WatchListSession, HeldLockIsReenterableAndKeepsOtherThreadsOut) {
    WatchList list;
    std::atomic<bool> appended{false};
    // Declared outside the block so that it can be joined after the lock is released; joining
    // inside would deadlock, with the writer waiting for the lock.
    std::thread writer;
    {
        auto lock = list.Lock();
        list.Append(Named("under the lock"));  // re-enters the held lock
        writer = std::thread([&] {
            list.Append(Named("other thread"));
            appended = true;
        });
        // Whatever the writer does, it cannot get in while the pass holds the lock.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::yield();
        }
        // The flag is set only after the writer's Append returns, so false here means that call
        // has not finished.
        EXPECT_FALSE(appended.load());
        EXPECT_EQ(list.Tasks().size(), 1u);
    }
    writer.join();
    EXPECT_EQ(list.Count(), 2u);
    // The order is certain, because the first task was appended before the writer thread was
    // started.
    EXPECT_EQ(list.CopyAt(1).name, "other thread");
}

class SameFolderOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/hrd-samefolder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directory(dir_ + "/Site");
        std::filesystem::create_directory(dir_ + "/site");  // case matters on this file system
        std::filesystem::create_directory_symlink(dir_ + "/Site", dir_ + "/link");
        std::ofstream(dir_ + "/file.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(SameFolderOnDisk, IdentityAndTextDecide) {
    struct Case {
        std::string a;
        bool aSub;
        std::string b;
        bool bSub;
        bool same;
    };
    const std::string d = dir_;
    // A row expects true only if the flags match and either the texts are equal or both paths lead
    // to one existing folder.
    const Case cases[] = {
        {d + "/Site", true, d + "/Site", false, false},   // flags differ, even for one path
        {d + "/Site", true, d + "/Site", true, true},     // same text
        {d + "/Site", false, d + "/Site/", false, true},  // another spelling of the folder
        {d + "/Site", false, d + "/./Site/../Site", false, true},
        {d + "/Site", false, d + "/link", false, true},  // a link is the folder it points to
        {d + "/link", true, d + "/link/", false, false},
        {d + "/Site", false, d + "/site", false, false},   // two folders
        {d + "/gone", false, d + "/gone", false, true},    // equal text needs no folder
        {d + "/gone", false, d + "/gone/", false, false},  // no folder, no identity
        {d + "/gone", false, d + "/Site", false, false},
        {d + "/file.txt", false, d + "/./file.txt", false, false},  // only folders are watched
        {"", false, "", false, true},
        {"", false, d + "/Site", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameFolder({c.a, c.aSub}, {c.b, c.bSub}), c.same) << c.a << " | " << c.b;
        // Swapping the two sources must not change the answer.
        EXPECT_EQ(SameFolder({c.b, c.bSub}, {c.a, c.aSub}), c.same) << c.b << " | " << c.a;
    }
}

TEST_F(SameFolderOnDisk, RelativeSpellingOfTheSameFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const bool same = SameFolder({"Site", false}, {dir_ + "/Site", false});
    // The working directory belongs to the whole process, so it is put back before TearDown
    // deletes the folder it points to.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(same);
}

}  // namespace
}  // namespace harrowdale
