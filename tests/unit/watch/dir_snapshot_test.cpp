#include "watch/dir_snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace harrowdale {
namespace {

ListedEntries AsEntries(const std::map<std::string, uint64_t>& model) {
    return ListedEntries(model.begin(), model.end());
}

// Names that share starts and ends in every way the packing uses, plus some it cannot share
// anything with, some past 127 bytes (two-byte lengths) and one a prefix of another.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    char text[32];
    for (int i = 0; i < 120; ++i) {
        std::snprintf(text, sizeof text, "IMG_%04d.jpg", i * 7);
        names.push_back(text);
        std::snprintf(text, sizeof text, "f%06d.html", i * 10007);
        names.push_back(text);
    }
    names.insert(names.end(), {"a", "ab", "abc", "b", "IMG_", "IMG_0007.jpg.bak", "zzz", "\xc3\xa9t\xc3\xa9",
                               std::string(200, 'x'), std::string(200, 'x') + "y", std::string(130, 'q')});
    return names;
}

uint64_t StampFor(std::mt19937& random) {
    switch (random() % 3) {
        case 0:
            return DirSnapshot::kDirectoryStamp;
        case 1:
            return DirSnapshot::kUnseenFileStamp;
        default:
            return DirSnapshot::FileStamp(random() % 5000, 1700000000 + random() % 1000,
                                          random() % 1000000000);
    }
}

// Every change of a snapshot is checked against a plain map: what it lists, what it finds, what it
// does not find, and that a copy of it is the same and independent.
TEST(DirSnapshotTest, KeepsWhatAPlainMapKeepsThroughRandomChanges) {
    const std::vector<std::string> names = Names();
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::map<std::string, uint64_t> model;
        DirSnapshot snapshot;
        // Start from a listing half of the time, from nothing the other half.
        if (seed % 2) {
            for (const auto& name : names) {
                if (random() % 2) {
                    model[name] = StampFor(random);
                }
            }
            ListedEntries listed = AsEntries(model);
            std::shuffle(listed.begin(), listed.end(), random);
            snapshot.Assign(listed);
        }
        for (int step = 0; step < 3000; ++step) {
            const std::string& name = names[random() % names.size()];
            if (random() % 3 == 0) {
                model.erase(name);
                snapshot.Erase(name);
            } else {
                const uint64_t stamp = StampFor(random);
                model[name] = stamp;
                snapshot.Set(name, stamp);
            }
            ASSERT_EQ(snapshot.Size(), model.size()) << "seed " << seed << " step " << step;
            const std::string& probe = names[random() % names.size()];
            uint64_t stamp = 0;
            const bool found = snapshot.Find(probe, &stamp);
            ASSERT_EQ(found, model.count(probe) > 0) << probe << " seed " << seed << " step " << step;
            if (found) {
                ASSERT_EQ(stamp, model[probe]) << probe;
            }
            if (step % 100 == 0) {
                ASSERT_EQ(snapshot.Entries(), AsEntries(model)) << "seed " << seed << " step " << step;
            }
        }
        EXPECT_EQ(snapshot.Entries(), AsEntries(model));
        EXPECT_FALSE(snapshot.Find("not there"));
        EXPECT_FALSE(snapshot.Find(""));

        DirSnapshot copy = snapshot;
        copy.Set("only in the copy", DirSnapshot::kUnseenFileStamp);
        EXPECT_FALSE(snapshot.Find("only in the copy"));
        copy.Erase("only in the copy");
        EXPECT_EQ(copy.Entries(), snapshot.Entries());

        for (const auto& [name, stamp] : model) {
            snapshot.Erase(name);
        }
        EXPECT_EQ(snapshot.Size(), 0u);
        EXPECT_EQ(snapshot.HeapBytes(), 0u) << "an emptied snapshot holds nothing";
    }
}

TEST(DirSnapshotTest, AssignReplacesEverythingAndListsInNameOrder) {
    DirSnapshot snapshot;
    snapshot.Set("old.html", 42);
    ListedEntries listed{
        {"b.html", DirSnapshot::kUnseenFileStamp}, {"a", DirSnapshot::kDirectoryStamp}, {"c.html", 1234}};
    snapshot.Assign(listed);
    EXPECT_EQ(snapshot.Entries(), (ListedEntries{{"a", DirSnapshot::kDirectoryStamp},
                                                 {"b.html", DirSnapshot::kUnseenFileStamp},
                                                 {"c.html", 1234}}));
    EXPECT_FALSE(snapshot.Find("old.html"));
    ListedEntries none;
    snapshot.Assign(none);
    EXPECT_EQ(snapshot.Size(), 0u);
}

// The listing's time is kept inside the block of entries, which every change writes anew.
TEST(DirSnapshotTest, TheListingTimeOutlivesEveryChangeOfTheEntries) {
    ListedEntries listed;
    for (int i = 0; i < 100; ++i) {
        listed.emplace_back("f" + std::to_string(i) + ".html", DirSnapshot::kUnseenFileStamp);
    }
    DirSnapshot snapshot;
    snapshot.Assign(listed);
    snapshot.SetListedAt(1700000123);
    snapshot.Set("f5.html", DirSnapshot::FileStamp(3, 1700000200, 0));  // written in place
    snapshot.Set("new", DirSnapshot::kDirectoryStamp);                  // a group grows
    for (int i = 0; i < 40; ++i) {
        snapshot.Erase("f" + std::to_string(i) + ".html");  // groups shrink and go, the first too
    }
    EXPECT_EQ(snapshot.ListedAt(), 1700000123);
    EXPECT_EQ(DirSnapshot(snapshot).ListedAt(), 1700000123);
    EXPECT_EQ(snapshot.Size(), 61u);
    ListedEntries again{{"only.html", DirSnapshot::kUnseenFileStamp}};
    snapshot.Assign(again);
    EXPECT_EQ(snapshot.ListedAt(), 1700000123) << "kept until the new listing's time is set";
    snapshot.SetListedAt(1700000999);
    EXPECT_EQ(snapshot.ListedAt(), 1700000999);
    uint64_t stamp = 0;
    ASSERT_TRUE(snapshot.Find("only.html", &stamp));
    EXPECT_EQ(stamp, DirSnapshot::kUnseenFileStamp);
}

// What a large tree costs is mostly these: a folder of numbered files listed at start-up (no
// stamps) must cost a few bytes per name, not the name and a string's worth of bookkeeping.
TEST(DirSnapshotTest, NumberedFilesCostAFewBytesEach) {
    ListedEntries listed;
    char text[32];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(text, sizeof text, "IMG_%04d.jpg", i);
        listed.emplace_back(text, DirSnapshot::kUnseenFileStamp);
    }
    DirSnapshot snapshot;
    snapshot.Assign(listed);
    EXPECT_LE(snapshot.HeapBytes(), 1000u * 6);
    uint64_t stamp = 0;
    ASSERT_TRUE(snapshot.Find("IMG_0999.jpg", &stamp));
    EXPECT_EQ(stamp, DirSnapshot::kUnseenFileStamp);
}

TEST(DirSnapshotTest, FileStampsNeverLookLikeAFolderOrAnUnseenFile) {
    for (int64_t size : {0, 1, 2, 3}) {
        for (int64_t nanoseconds : {0, 1, 2}) {
            const uint64_t stamp = DirSnapshot::FileStamp(size, 0, nanoseconds);
            EXPECT_NE(stamp, DirSnapshot::kDirectoryStamp);
            EXPECT_NE(stamp, DirSnapshot::kUnseenFileStamp);
        }
    }
    EXPECT_NE(DirSnapshot::FileStamp(10, 5, 7), DirSnapshot::FileStamp(11, 5, 7));
}

}  // namespace
}  // namespace harrowdale
