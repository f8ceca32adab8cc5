// Whether a file on the server was changed since our upload, from what its folder's listing shows
// now against what it showed then. A false "changed" renames the user's files on every upload; a
// false "same" overwrites a colleague's fix: both are faults, so each rule has its cases.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "upload/server_mark.h"

namespace harrowdale {
namespace {

// Falls on a whole minute, so a listing that shows only minutes gives exactly the same value.
constexpr int64_t kThen = 1798884900;  // 2027-01-02 10:15:00 UTC

// Makes the entry a folder listing would give for the file. A time of -1 goes with
// ListedTime::kNone.
RemoteEntry Listed(uint64_t size, int64_t time, ListedTime kind, bool folder = false) {
    RemoteEntry entry;
    entry.name = "index.html";
    entry.size = size;
    entry.modified = time;
    entry.modifiedKind = kind;
    entry.isDirectory = folder;
    return entry;
}

TEST(ServerMark, ChangedOnlyWhenLikeComparedWithLikeDiffers) {
    const ServerMark exact{100, kThen, ListedTime::kExact};
    const ServerMark minute{100, kThen, ListedTime::kMinute};
    // Taking off the remainder of 86400 seconds rounds down to midnight UTC, here by 36900
    // seconds, which is 10:15.
    const ServerMark day{100, kThen - kThen % 86400, ListedTime::kDay};
    const ServerMark sizeOnly{100, -1, ListedTime::kNone};
    // A different size is enough for a change. Times count only as far as both sides can show
    // them: a minute against a day is compared by the day, while an exact time against a listed
    // minute is not compared, so 3000 seconds apart still passes as the same. A shift of one full
    // hour between two minute times is put down to the server's clock, but two hours are a change.
    const struct {
        const char* what;
        ServerMark left;
        RemoteEntry now;
        bool changed;
    } cases[] = {
        {"exact, the same", exact, Listed(100, kThen, ListedTime::kExact), false},
        {"exact, one second later", exact, Listed(100, kThen + 1, ListedTime::kExact), true},
        {"another size", exact, Listed(101, kThen, ListedTime::kExact), true},
        {"another size, no time at all", sizeOnly, Listed(99, -1, ListedTime::kNone), true},
        {"the same size, no time recorded", sizeOnly, Listed(100, kThen + 50, ListedTime::kExact), false},
        {"LIST, the same minute", minute, Listed(100, kThen, ListedTime::kMinute), false},
        {"LIST, a minute later", minute, Listed(100, kThen + 60, ListedTime::kMinute), true},
        {"LIST, the server's clock moved by a summer hour", minute, Listed(100, kThen - 3600, ListedTime::kMinute),
         false},
        {"LIST, two hours later", minute, Listed(100, kThen + 7200, ListedTime::kMinute), true},
        {"LIST, half a year on: shown to the day", minute, Listed(100, kThen - kThen % 86400, ListedTime::kDay),
         false},
        {"LIST, to the day, days later", day, Listed(100, kThen + 3 * 86400, ListedTime::kMinute), true},
        {"recorded from LIST, listed by MLSD now", minute, Listed(100, kThen + 3000, ListedTime::kExact), false},
        {"recorded from MLSD, listed by LIST now", exact, Listed(100, kThen + 3000, ListedTime::kMinute), false},
        {"a folder now stands there", exact, Listed(0, kThen + 5, ListedTime::kExact, true), false},
        {"nothing recorded", ServerMark{}, Listed(5, kThen, ListedTime::kExact), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangedSince(c.left, c.now), c.changed) << c.what;
    }
}

TEST(ServerMark, KeptNameHasTheStampBeforeTheExtension) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const ServerMark exact{1, kThen, ListedTime::kExact};
    const ServerMark clock{1, kThen, ListedTime::kMinute};
    // Without a recorded time the stamp comes from the current time passed in, here one second
    // later, which is why only this mark yields 101501.
    const ServerMark timeless{1, -1, ListedTime::kNone};
    // Builds a folder listing in which only the names are filled in. The vector is taken by value,
    // so its strings can be moved out.
    auto named = [](std::vector<std::string> names) {
        std::vector<RemoteEntry> entries;
        for (auto& name : names) {
            entries.push_back(RemoteEntry{.name = std::move(name)});
        }
        return entries;
    };
    // The stamp goes before the last dot only, so "archive.tar.gz" keeps "archive.tar" together. A
    // leading dot starts no extension, and ".htaccess" gets the stamp at its end. When the name is
    // taken, a number is added from 2 upwards until one is free, so an earlier kept copy is not
    // overwritten.
    const struct {
        std::string name;
        ServerMark when;
        std::vector<RemoteEntry> taken;
        std::string kept;
    } cases[] = {
        {"index.html", exact, {}, "index.server-20270102-101500.html"},
        {"index.html", clock, {}, "index.server-20270102-101500.html"},
        {"index.html", timeless, {}, "index.server-20270102-101501.html"},
        {"archive.tar.gz", exact, {}, "archive.tar.server-20270102-101500.gz"},
        {".htaccess", exact, {}, ".htaccess.server-20270102-101500"},
        {"README", exact, {}, "README.server-20270102-101500"},
        {"index.html", exact, named({"index.server-20270102-101500.html"}), "index.server-20270102-101500-2.html"},
        {"index.html", exact,
         named({"index.server-20270102-101500.html", "index.server-20270102-101500-2.html"}),
         "index.server-20270102-101500-3.html"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeptName(c.name, c.when, kThen + 1, c.taken), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace harrowdale
