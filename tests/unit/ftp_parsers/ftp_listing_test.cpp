// Listing lines in the formats servers use: MLSD facts, Unix ls and DOS dir.

#include <gtest/gtest.h>

#include "ftp/ftp_listing.h"

namespace harrowdale {
namespace {

// 2024-03-15 12:00:00 UTC
constexpr int64_t kNow = 1710504000;

// What one line must parse to. modified is in seconds since 1970 UTC, and -1 where the line
// carries no usable time.
struct Expected {
    std::string name;
    bool isDirectory;
    uint64_t size;
    int64_t modified;
};

// Compares one parsed line with its expectation. A failed ASSERT leaves only this function, so the
// caller's loop goes on to its next case, and the streamed line tells which case failed.
// modifiedKind is not compared here; TimesSayWhatTheyAre covers it.
void Check(const std::optional<RemoteEntry>& got, const std::optional<Expected>& want,
           const std::string& line) {
    ASSERT_EQ(got.has_value(), want.has_value()) << line;
    // Past the assertion both sides agree on being empty, so this one test guards both
    // dereferences below.
    if (!got)
        return;
    EXPECT_EQ(got->name, want->name) << line;
    EXPECT_EQ(got->isDirectory, want->isDirectory) << line;
    EXPECT_EQ(got->size, want->size) << line;
    EXPECT_EQ(got->modified, want->modified) << line;
}

// The name is what follows the first blank after the facts, so "a b.txt" keeps its inner blank.
// Fact names and values match in either case, and a fraction of a second is dropped:
// 20240102030405.123 gives 1704164645, the same as without it. A date that is too short or not in
// the calendar costs only the time, not the entry. The folder itself and its parent are left out,
// whether the type or the name gives them away.
TEST(FtpListingParser, MlsdLines) {
    const struct {
        const char* line;
        std::optional<Expected> entry;
    } cases[] = {
        {"type=file;size=1234;modify=20240102030405;perm=r; a b.txt",
         Expected{"a b.txt", false, 1234, 1704164645}},
        {"Type=DIR;Modify=20240102030405.123; sub", Expected{"sub", true, 0, 1704164645}},
        {"type=OS.unix=slink:/x;size=3; link", Expected{"link", false, 3, -1}},
        {"type=file;modify=2024; short date", Expected{"short date", false, 0, -1}},
        {"type=file;modify=20240231000000; no such day", Expected{"no such day", false, 0, -1}},
        {"type=cdir; .", std::nullopt},
        {"type=pdir; ..", std::nullopt},
        {"type=file; ..", std::nullopt},
        {"nofactsnoname", std::nullopt},
        {"type=file; ", std::nullopt},
    };
    for (const auto& c : cases)
        Check(ParseMlsdLine(c.line), c.entry, c.line);
}

// Dates without a year are resolved against kNow, 15 March 2024: Dec 31 23:59 becomes 2023
// (1704067140), while Mar 15 08:00 stays in 2024 (1710489600). A date with a year gives midnight
// of that day. A link is listed under its own name, cut before " -> ", and counts as a file.
TEST(FtpListingParser, UnixLines) {
    const struct {
        const char* line;
        std::optional<Expected> entry;
    } cases[] = {
        {"-rw-r--r--    1 1000     1000         4096 Jan 02 03:04 file.txt",
         Expected{"file.txt", false, 4096, 1704164640}},
        {"drwxr-xr-x 2 user group 0 Mar  1  2021 dir", Expected{"dir", true, 0, 1614556800}},
        // A name with inner and trailing blanks keeps them.
        {"-rw-r--r-- 1 u g 5 Mar 1 2021 two  spaces ", Expected{"two  spaces ", false, 5, 1614556800}},
        // No group column.
        {"-rw-r--r-- 1 owner 77 Dec 31 23:59 nogroup", Expected{"nogroup", false, 77, 1704067140}},
        // Without a year a date after now + 1 day belongs to last year.
        {"-rw-r--r-- 1 u g 1 Dec 31 23:59 old", Expected{"old", false, 1, 1704067140}},
        {"-rw-r--r-- 1 u g 1 Mar 15 08:00 today", Expected{"today", false, 1, 1710489600}},
        {"-rw-r--r-- 1 u g 1 Feb 29 10:00 leap", Expected{"leap", false, 1, 1709200800}},
        {"lrwxrwxrwx 1 u g 7 Jan 02 03:04 link -> target", Expected{"link", false, 7, 1704164640}},
        // A file whose name looks like a date still parses on the real date.
        {"-rw-r--r-- 1 u g 9 Jan 02 03:04 Feb 3 2020 x", Expected{"Feb 3 2020 x", false, 9, 1704164640}},
        {"-rw-r--r-- 1 u g 1 Jan 02 03:04 .", std::nullopt},
        {"total 12", std::nullopt},
        {"-rw-r--r-- 1 u g 1 Foo 02 03:04 bad month", std::nullopt},
        {"-rw-r--r-- 1 u g 1 Jan 02 03:04", std::nullopt},
    };
    // The fixed kNow keeps the results the same on whatever day the test runs.
    for (const auto& c : cases)
        Check(ParseListLine(c.line, kNow), c.entry, c.line);
}

// What a listed time is decides what it may be compared with: a LIST time of day is the server's
// clock to the minute, a LIST year only a day, MLSD's fact the moment itself.
TEST(FtpListingParser, TimesSayWhatTheyAre) {
    const struct {
        std::optional<RemoteEntry> entry;
        ListedTime kind;
    } cases[] = {
        {ParseListLine("-rw-r--r-- 1 u g 1 Jan 02 03:04 recent", kNow), ListedTime::kMinute},
        {ParseListLine("-rw-r--r-- 1 u g 1 Mar  1  2021 older", kNow), ListedTime::kDay},
        {ParseListLine("01-02-24  10:30AM  12  dos.txt", kNow), ListedTime::kMinute},
        {ParseMlsdLine("type=file;size=1;modify=20240102030405; facts"), ListedTime::kExact},
        {ParseMlsdLine("type=file;size=1; timeless"), ListedTime::kNone},
    };
    for (const auto& c : cases) {
        // Stops the test before an empty entry is dereferenced on the next line.
        ASSERT_TRUE(c.entry);
        EXPECT_EQ(c.entry->modifiedKind, c.kind) << c.entry->name;
    }
}

// These lines go through the same ParseListLine as the Unix ones, so the parser has to tell the
// formats apart itself. The month comes first, and two-digit years fall in both centuries: 99 is
// 1999, 24 is 2024. On the 12-hour clock 12:00AM is hour 0 and 12:30PM stays 12:30, while 13:00PM
// is refused; without AM or PM the time is taken as it stands.
TEST(FtpListingParser, DosLines) {
    const struct {
        const char* line;
        std::optional<Expected> entry;
    } cases[] = {
        {"01-02-24  03:04AM       <DIR>          My Folder", Expected{"My Folder", true, 0, 1704164640}},
        {"01-02-2024  03:04PM            12345 report.pdf", Expected{"report.pdf", false, 12345, 1704207840}},
        {"01-02-24  12:00AM                1 midnight", Expected{"midnight", false, 1, 1704153600}},
        {"12-31-99  12:30PM                1 noon", Expected{"noon", false, 1, 946643400}},
        {"01-02-24  13:00PM                1 bad hour", std::nullopt},
        {"01/02/24  03:04                  1 slash", Expected{"slash", false, 1, 1704164640}},
        {"01-02-24  03:04AM       <DIR>          ..", std::nullopt},
    };
    for (const auto& c : cases)
        Check(ParseListLine(c.line, kNow), c.entry, c.line);
}

TEST(FtpListingParser, WholeListingsSkipNoiseAndCarriageReturns) {
    const std::string list =
        "total 8\r\n"
        "drwxr-xr-x 2 u g 0 Mar  1  2021 .\r\n"
        "drwxr-xr-x 2 u g 0 Mar  1  2021 ..\r\n"
        "-rw-r--r-- 1 u g 3 Mar  1  2021 a\r\n"
        "\r\n"
        "garbage line\r\n"
        "-rw-r--r-- 1 u g 4 Mar  1  2021 b";
    // The flag picks the format: false for LIST lines, true for MLSD. The last line has no line
    // end and must still give an entry.
    const auto entries = ParseListing(list, false, kNow);
    // Ends the test on a wrong count, as the indexing below needs two entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[1].size, 4u);

    const auto mlsd = ParseListing("type=cdir; /x\r\ntype=file;size=1; f\r\ntype=dir; d\r\n", true, kNow);
    ASSERT_EQ(mlsd.size(), 2u);
    EXPECT_FALSE(mlsd[0].isDirectory);
    EXPECT_TRUE(mlsd[1].isDirectory);
}

}  // namespace
}  // namespace harrowdale
