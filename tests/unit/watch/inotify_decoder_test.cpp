/*
 * Checks how raw inotify events become added, modified, removed and renamed entries, using
 * hand-built events and a clock the tests advance themselves, so no file is touched and nothing
 * sleeps. Each table case feeds its reads to a fresh decoder, lets the wait for move partners run
 * out and compares the complete output in order. Two further tests cover the exact moment an
 * unpaired move is given up and the splitting of a byte buffer into events. The builders default
 * to watch 1 and cookie 0, so a case spells out only what matters to it.
 */
#include "watch/inotify_decoder.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstring>
#include <vector>

namespace harrowdale {
namespace {

using namespace std::chrono_literals;

RawInotifyEvent Ev(uint32_t mask, std::string name, uint32_t cookie = 0, int wd = 1) {
    RawInotifyEvent event;
    event.wd = wd;
    event.mask = mask;
    event.cookie = cookie;
    event.name = std::move(name);
    return event;
}

// Marks a created file as needing no close. A hard link is such a file: nobody writes to it, so
// waiting for IN_CLOSE_WRITE would hold its report back for good.
RawInotifyEvent Complete(RawInotifyEvent event) {
    event.arrivedComplete = true;
    return event;
}

DecodedEvent Out(DecodedKind kind, std::string name, bool isDir = false, int wd = 1) {
    return MakeDecoded(kind, wd, std::move(name), isDir);
}

// The two watch numbers differ when an entry moves between two watched directories. The cookie
// that joined the halves does not appear in the result.
DecodedEvent Renamed(std::string from, std::string to, bool isDir = false, int fromWd = 1, int toWd = 1) {
    DecodedEvent event = MakeDecoded(DecodedKind::Renamed, fromWd, std::move(from), isDir);
    event.newWd = toWd;
    event.newName = std::move(to);
    return event;
}

DecodedEvent Gone(int wd, GoneReason reason) {
    DecodedEvent event = MakeDecoded(DecodedKind::WatchGone, wd);
    event.reason = reason;
    return event;
}

struct DecoderCase {
    const char* what;
    std::vector<std::vector<RawInotifyEvent>> reads;  // each inner list is one read()
    std::vector<DecodedEvent> expected;               // after all reads and the move wait
};

class InotifyDecoderTable : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(InotifyDecoderTable, DecodesSequence) {
    const DecoderCase& c = GetParam();
    InotifyDecoder decoder(100ms);
    // Time is passed into the decoder, so the start can be any fixed point and the test decides
    // how much of the wait has gone by.
    const auto start = InotifyDecoder::Clock::time_point{} + 1h;
    std::vector<DecodedEvent> out;
    auto now = start;
    for (const auto& read : c.reads) {
        decoder.Feed(read, now, out);
        now += 10ms;  // the next read follows soon, well within the move wait
    }
    // Far beyond the 100ms wait, so a move still lacking its partner comes out as Removed. After
    // two reads now is start + 20ms and this call is at start + 1020ms, while the latest possible
    // deadline is start + 110ms.
    decoder.Expire(now + 1s, out);
    EXPECT_EQ(out, c.expected) << c.what;
    // No unpaired move may be left. A file that is still open sets no deadline, so that case
    // passes here too.
    EXPECT_FALSE(decoder.NextDeadline().has_value()) << c.what;
}

// inotify sets this bit beside the event bit when the entry is a directory. Directories are
// reported at creation, with no close to wait for.
const uint32_t kDir = IN_ISDIR;

// Order counts as much as content: with cookies 1 and 2, the partner of 2 arrives first, so b to y
// precedes a to x. A created file is pending until its close makes it Added; after that, or once a
// delete or IN_IGNORED has ended the pending state, a close is Modified. An unpaired IN_MOVED_FROM
// normally waits, but comes out early as Removed when its name is reused or the moved directory's
// own watch reports IN_MOVE_SELF. An overflow discards it without a report.
INSTANTIATE_TEST_SUITE_P(
    Sequences, InotifyDecoderTable,
    ::testing::Values(
        DecoderCase{
            "write in place", {{Ev(IN_CLOSE_WRITE, "a.html")}}, {Out(DecodedKind::Modified, "a.html")}},
        DecoderCase{"new file is added at its close, not at creation",
                    {{Ev(IN_CREATE, "a.html")}, {Ev(IN_CLOSE_WRITE, "a.html"), Ev(IN_CLOSE_WRITE, "a.html")}},
                    {Out(DecodedKind::Added, "a.html"), Out(DecodedKind::Modified, "a.html")}},
        DecoderCase{"file still open reports nothing", {{Ev(IN_CREATE, "big.zip")}}, {}},
        DecoderCase{"hard link arrives complete",
                    {{Complete(Ev(IN_CREATE, "l.html"))}},
                    {Out(DecodedKind::Added, "l.html")}},
        DecoderCase{"temporary file renamed over the original",
                    {{Ev(IN_CREATE, ".a.tmp"), Ev(IN_CLOSE_WRITE, ".a.tmp"), Ev(IN_MOVED_FROM, ".a.tmp", 7),
                      Ev(IN_MOVED_TO, "a.html", 7)}},
                    {Out(DecodedKind::Added, ".a.tmp"), Renamed(".a.tmp", "a.html")}},
        DecoderCase{"renamed while still open: added under the new name at its close",
                    {{Ev(IN_CREATE, ".goutputstream-X"), Ev(IN_MOVED_FROM, ".goutputstream-X", 3),
                      Ev(IN_MOVED_TO, "a.html", 3), Ev(IN_CLOSE_WRITE, "a.html")}},
                    {Out(DecodedKind::Added, "a.html")}},
        DecoderCase{"pair split across two reads",
                    {{Ev(IN_MOVED_FROM, "a", 5)}, {Ev(IN_MOVED_TO, "b", 5)}},
                    {Renamed("a", "b")}},
        DecoderCase{"pairs matched by cookie, not by position",
                    {{Ev(IN_MOVED_FROM, "a", 1), Ev(IN_MOVED_FROM, "b", 2)},
                     {Ev(IN_MOVED_TO, "y", 2), Ev(IN_MOVED_TO, "x", 1)}},
                    {Renamed("b", "y"), Renamed("a", "x")}},
        DecoderCase{"rename across two watched directories",
                    {{Ev(IN_MOVED_FROM, "a", 4, 1), Ev(IN_MOVED_TO, "a", 4, 2)}},
                    {Renamed("a", "a", false, 1, 2)}},
        DecoderCase{"directory renamed",
                    {{Ev(IN_MOVED_FROM | kDir, "d", 9), Ev(IN_MOVED_TO | kDir, "x", 9)}},
                    {Renamed("d", "x", true)}},
        DecoderCase{"moved in from outside",
                    {{Ev(IN_MOVED_TO, "in.html", 11)}},
                    {Out(DecodedKind::Added, "in.html")}},
        DecoderCase{"directory moved in",
                    {{Ev(IN_MOVED_TO | kDir, "site", 12)}},
                    {Out(DecodedKind::Added, "site", true)}},
        DecoderCase{"moved out: removed once the wait is over",
                    {{Ev(IN_MOVED_FROM, "a", 13)}},
                    {Out(DecodedKind::Removed, "a")}},
        DecoderCase{"directory moved out",
                    {{Ev(IN_MOVED_FROM | kDir, "d", 14)}},
                    {Out(DecodedKind::Removed, "d", true)}},
        DecoderCase{"directory moved out is gone before the next event",
                    {{Ev(IN_MOVED_FROM | kDir, "d", 17), Ev(IN_MOVE_SELF, "", 0, 2)},
                     {Ev(IN_CREATE | kDir, "e", 0, 2)}},
                    {Out(DecodedKind::Removed, "d", true), Gone(2, GoneReason::Moved),
                     Out(DecodedKind::Added, "e", true, 2)}},
        DecoderCase{"moved out then the name reused: removal first",
                    {{Ev(IN_MOVED_FROM, "a", 15), Ev(IN_CREATE, "a"), Ev(IN_CLOSE_WRITE, "a")}},
                    {Out(DecodedKind::Removed, "a"), Out(DecodedKind::Added, "a")}},
        DecoderCase{"backup rename then a new file written",
                    {{Ev(IN_MOVED_FROM, "a.html", 16), Ev(IN_MOVED_TO, "a.html~", 16),
                      Ev(IN_CREATE, "a.html"), Ev(IN_CLOSE_WRITE, "a.html")}},
                    {Renamed("a.html", "a.html~"), Out(DecodedKind::Added, "a.html")}},
        DecoderCase{"deleted file and directory",
                    {{Ev(IN_DELETE, "a"), Ev(IN_DELETE | kDir, "d")}},
                    {Out(DecodedKind::Removed, "a"), Out(DecodedKind::Removed, "d", true)}},
        DecoderCase{"created and deleted before its close",
                    {{Ev(IN_CREATE, "t"), Ev(IN_DELETE, "t"), Ev(IN_CLOSE_WRITE, "t")}},
                    {Out(DecodedKind::Removed, "t"), Out(DecodedKind::Modified, "t")}},
        DecoderCase{"new directory added at once",
                    {{Ev(IN_CREATE | kDir, "d")}},
                    {Out(DecodedKind::Added, "d", true)}},
        DecoderCase{"reading, opening and attributes are no change",
                    {{Ev(IN_ACCESS, "a"), Ev(IN_OPEN, "a"), Ev(IN_CLOSE_NOWRITE, "a"), Ev(IN_ATTRIB, "a")}},
                    {}},
        DecoderCase{"overflow drops a waiting half; its partner counts as moved in",
                    {{Ev(IN_MOVED_FROM, "a", 20), Ev(IN_Q_OVERFLOW, "", 0, -1)}, {Ev(IN_MOVED_TO, "b", 20)}},
                    {MakeDecoded(DecodedKind::Overflow), Out(DecodedKind::Added, "b")}},
        DecoderCase{"the watched directory itself goes",
                    {{Ev(IN_DELETE_SELF, ""), Ev(IN_MOVE_SELF, "", 0, 2), Ev(IN_UNMOUNT, "", 0, 3),
                      Ev(IN_IGNORED, "")}},
                    {Gone(1, GoneReason::Deleted), Gone(2, GoneReason::Moved), Gone(3, GoneReason::Unmounted),
                     MakeDecoded(DecodedKind::WatchIgnored, 1)}},
        DecoderCase{"a removed watch forgets files still open in it",
                    {{Ev(IN_CREATE, "a")}, {Ev(IN_IGNORED, "")}, {Ev(IN_CLOSE_WRITE, "a")}},
                    {MakeDecoded(DecodedKind::WatchIgnored, 1), Out(DecodedKind::Modified, "a")}}),
    [](const ::testing::TestParamInfo<DecoderCase>& info) { return "Case" + std::to_string(info.index); });

TEST(InotifyDecoderTest, MovedOutWaitsForItsPartnerUntilTheDeadline) {
    InotifyDecoder decoder(100ms);
    const auto start = InotifyDecoder::Clock::time_point{} + 1h;
    std::vector<DecodedEvent> out;
    decoder.Feed({Ev(IN_MOVED_FROM, "a", 1)}, start, out);
    // The deadline counts from the time passed to Feed(). Callers can use it to know when Expire()
    // is next due.
    ASSERT_EQ(decoder.NextDeadline(), start + 100ms);
    decoder.Expire(start + 99ms, out);
    EXPECT_TRUE(out.empty());
    // The limit is inclusive: nothing comes out at 99ms, and the removal does at exactly 100ms.
    decoder.Expire(start + 100ms, out);
    EXPECT_EQ(out, std::vector<DecodedEvent>{Out(DecodedKind::Removed, "a")});
}

// Lays out one record as read() delivers it: a header, then the name filled up with zero bytes.
// len holds the padded size and not the name's length, so "index.html" in 16 bytes has 10
// characters and 6 zeros. padded must be at least the length of name, or the second copy would run
// past the buffer.
std::string Record(int wd, uint32_t mask, uint32_t cookie, const std::string& name, std::size_t padded) {
    std::string bytes(sizeof(inotify_event) + padded, '\0');
    inotify_event header{};
    header.wd = wd;
    header.mask = mask;
    header.cookie = cookie;
    header.len = static_cast<uint32_t>(padded);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, name.data(), name.size());
    return bytes;
}

TEST(InotifyDecoderTest, ParsesPaddedRecordsAndStopsAtATruncatedOne) {
    // With a 16-byte header the records take 32, 16 and 32 bytes, 80 in all. The middle one has no
    // name, as is usual for events about the watched directory itself.
    std::string buffer = Record(3, IN_CLOSE_WRITE, 0, "index.html", 16) +
                         Record(4, IN_DELETE_SELF, 0, "", 0) + Record(5, IN_MOVED_TO, 9, "x", 16);
    const auto whole = ParseInotifyBuffer(buffer.data(), buffer.size());
    ASSERT_EQ(whole.size(), 3u);
    // The padding must not end up in the name, or this comparison would fail on the trailing
    // zeros.
    EXPECT_EQ(whole[0], Ev(IN_CLOSE_WRITE, "index.html", 0, 3));
    EXPECT_EQ(whole[1], Ev(IN_DELETE_SELF, "", 0, 4));
    EXPECT_EQ(whole[2], Ev(IN_MOVED_TO, "x", 9, 5));
    // A record whose name runs past the end is not read.
    const auto cut = ParseInotifyBuffer(buffer.data(), buffer.size() - 1);
    // One byte short leaves 31 of the last record's 32. Only padding is missing, yet the record is
    // left out and the two before it are kept.
    EXPECT_EQ(cut.size(), 2u);
    // Three bytes cannot hold even a header, so the result is empty.
    EXPECT_TRUE(ParseInotifyBuffer(buffer.data(), 3).empty());
}

}  // namespace
}  // namespace harrowdale
