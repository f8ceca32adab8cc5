// The record of what a task sent: it must read back exactly what was written, whatever the names
// hold, and a damaged file must be refused rather than read as a shorter record (a shorter record
// would send files again; a wrong mark could keep a changed file from being sent).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catchup/catchup_record.h"

namespace harrowdale {
namespace {

TEST(CatchUpRecord, ReadsBackEveryKindOfName) {
    CatchUpRecord record;
    record.Set("plain.html", {10, 1700000000, 5});
    record.Set("sub/dir/deep.css", {0, 1, 999999999});
    record.Set("with space and  two.txt", {123456789012, -5, 0});
    record.Set("line\nbreak.txt", {7, 8, 9});
    record.Set("back\\slash é.txt", {1, 2, 3});
    record.Set("trailing blank ", {4, 5, 6});

    auto read = CatchUpRecord::Parse(record.Serialize());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, record);
    EXPECT_EQ(read->Find("line\nbreak.txt"), (FileMark{7, 8, 9}));
    EXPECT_EQ(read->Find("with space and  two.txt")->size, 123456789012);
}

TEST(CatchUpRecord, SetSaysWhetherAnythingChanged) {
    CatchUpRecord record;
    EXPECT_TRUE(record.Set("a", {1, 2, 3}));
    EXPECT_FALSE(record.Set("a", {1, 2, 3}));
    EXPECT_TRUE(record.Set("a", {1, 2, 4}));
    record.Erase("a");
    EXPECT_FALSE(record.Find("a"));
}

TEST(CatchUpRecord, RefusesDamagedText) {
    const std::string header = "harrowdale catch-up 1\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"no header", "1 2 3 1 a\n"},
        {"other version", "harrowdale catch-up 3\n"},
        {"second version without the server's fields", "harrowdale catch-up 2\n1 2 3 1 a\n"},
        {"second version, unknown kind of time", "harrowdale catch-up 2\n1 2 3 1 5 9 1 a\n"},
        {"cut inside a name", header + "1 2 3 5 ab"},
        {"cut before the line end", header + "1 2 3 1 a"},
        {"length too short", header + "1 2 3 1 ab\n"},
        {"empty name", header + "1 2 3 0 \n"},
        {"missing field", header + "1 2 1 a\n"},
        {"negative size", header + "-1 2 3 1 a\n"},
        {"nanoseconds out of range", header + "1 2 1000000000 1 a\n"},
        {"not a number", header + "x 2 3 1 a\n"},
        {"a good line, then a cut one", header + "1 2 3 1 a\n4 5 6 3 bc"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CatchUpRecord::Parse(c.text)) << c.what;
    }
    auto empty = CatchUpRecord::Parse(header);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Size(), 0u);
}

// The server's side of an entry: written only once something is known of it (so a record without
// it stays in the first version, which an older program reads), read back exactly, and dropped by
// the next upload's mark, which must not inherit what the server showed of the one before.
TEST(CatchUpRecord, KeepsWhatTheServerShowedUntilTheNextUpload) {
    CatchUpRecord record;
    record.Set("a.html", {10, 100, 1});
    record.Set("b.html", {20, 200, 2});
    EXPECT_TRUE(record.Serialize().starts_with("harrowdale catch-up 1\n"));

    const ServerMark seen{10, 1790000000, ListedTime::kMinute};
    EXPECT_FALSE(record.SetServer("a.html", {10, 100, 9}, seen)) << "a mark of another upload";
    EXPECT_FALSE(record.SetServer("gone.html", {10, 100, 1}, seen));
    EXPECT_TRUE(record.SetServer("a.html", {10, 100, 1}, seen));
    EXPECT_FALSE(record.SetServer("a.html", {10, 100, 1}, seen));

    const std::string text = record.Serialize();
    EXPECT_TRUE(text.starts_with("harrowdale catch-up 2\n")) << text;
    auto read = CatchUpRecord::Parse(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, record);
    EXPECT_EQ(read->Find("a.html")->server, seen);
    EXPECT_FALSE(read->Find("b.html")->server.Known());

    // The same file sent again: equal as a file here, but what the server holds is not known yet.
    EXPECT_TRUE(record.Set("a.html", {10, 100, 1}));
    EXPECT_FALSE(record.Find("a.html")->server.Known());
    EXPECT_TRUE(record.Serialize().starts_with("harrowdale catch-up 1\n"));

    record.SetServer("b.html", {20, 200, 2}, seen);
    record.ForgetServer("b.html");
    EXPECT_FALSE(record.Find("b.html")->server.Known());
}

// A record written before the server's side existed reads as knowing nothing of it.
TEST(CatchUpRecord, AnOlderRecordKnowsNothingOfTheServer) {
    auto read = CatchUpRecord::Parse("harrowdale catch-up 1\n5 6 7 6 x.html\n");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->Find("x.html"), (FileMark{5, 6, 7}));
    EXPECT_FALSE(read->Find("x.html")->server.Known());
}

// What reads of a damaged record is kept: the entries before the damage (a cut-off record loses
// its last entry only). Without even a header, nothing reads.
TEST(CatchUpRecord, SalvagesTheEntriesBeforeTheDamage) {
    const std::string header = "harrowdale catch-up 1\n";
    struct Case {
        const char* what;
        std::string text;
        bool headerRead;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"empty", "", false, {}},
        {"garbage", "\x89PNG\r\n\x1a\n garbage", false, {}},
        {"cut inside the header", header.substr(0, 10), false, {}},
        {"only a header", header, true, {}},
        {"first entry damaged", header + "x 2 3 1 a\n4 5 6 1 b\n", true, {}},
        {"cut inside the last name", header + "1 2 3 1 a\n4 5 6 1 b\n7 8 9 5 cd", true, {"a", "b"}},
        {"damage in the middle", header + "1 2 3 1 a\n4 5 6 9 b\n7 8 9 1 c\n", true, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SalvagedRecord salvaged = CatchUpRecord::Salvage(c.text);
        EXPECT_EQ(salvaged.damage.empty(), c.what == std::string("only a header"));
        ASSERT_EQ(salvaged.record.has_value(), c.headerRead);
        EXPECT_EQ(salvaged.read, c.kept.size());
        std::vector<std::string> names;
        if (salvaged.record) {
            for (const auto& [name, mark] : salvaged.record->files()) {
                names.push_back(name);
            }
        }
        EXPECT_EQ(names, c.kept);
    }
}

}  // namespace
}  // namespace harrowdale
