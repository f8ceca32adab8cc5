// Reading the server's answer and its version text, and comparing versions.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "build_config.h"
#include "upgrade/upgrade_check.h"
#include "upgrade/version.h"
#include "upgrade/version_answer.h"

namespace harrowdale {
namespace {

TEST(UpgradeVersion, OwnVersionIsTheBuildsMajorMinorAndFourthNumber) {
    const CKXVersion own;
    EXPECT_EQ(own.major, HARROWDALE_VERSION_MAJOR);
    EXPECT_EQ(own.minor, HARROWDALE_VERSION_MINOR);
    EXPECT_EQ(own.build, HARROWDALE_VERSION_TWEAK);
    // ToString prints three numbers, so HARROWDALE_VERSION_STRING has to be made of the same three
    // that are compared above.
    EXPECT_EQ(own.ToString(), HARROWDALE_VERSION_STRING);
    EXPECT_EQ(CKXVersion(1, 1, 16).ToString(), "1.1.16");
}

TEST(UpgradeVersion, ParseVersionTextReadsNumbersAsTheServerHasAlwaysBeenRead) {
    // In these rows a text is refused only if it does not start with a digit. After that nothing
    // is an error: a number that is missing or unreadable becomes 0, text behind the numbers is
    // ignored, and a number too large for an int stops at INT_MAX.
    struct Case {
        const char* text;
        bool parsed;
        int major, minor, build;
    } cases[] = {
        {"1.2.0", true, 1, 2, 0},
        {"1.2.0 beta", true, 1, 2, 0},
        {"10.20.30", true, 10, 20, 30},
        {"007.08.09", true, 7, 8, 9},
        {"2", true, 2, 0, 0},
        {"2.5", true, 2, 5, 0},
        {"2.", true, 2, 0, 0},
        {"3 4 5", true, 3, 4, 0},     // no dot: the blank and sign skipping lets minor read the 4
        {"1. 2.3", true, 1, 2, 0},    // blanks before minor are read past, but not stepped over
        {"1.-2.-3", true, 1, -2, 0},  // a sign is read, then blocks the step to the dot
        {"1.x.5", true, 1, 0, 0},
        {"1..5", true, 1, 0, 5},
        {"99999999999.1.1", true, INT_MAX, 1, 1},
        {"1.99999999999999999999.1", true, 1, INT_MAX, 1},
        {"", false, 7, 7, 7},
        {" 1.2.3", false, 7, 7, 7},
        {"v1.2.3", false, 7, 7, 7},
        {"-1.2.3", false, 7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The sevens show what the parser writes. A refused text must leave all three in place,
        // while an accepted one must overwrite them even where it has no number: "2" gives 2, 0, 0
        // and not 2, 7, 7.
        ReceivedVersion got{7, 7, 7};
        EXPECT_EQ(ParseVersionText(c.text, got), c.parsed);
        EXPECT_EQ(got.major, c.major);
        EXPECT_EQ(got.minor, c.minor);
        EXPECT_EQ(got.build, c.build);
    }
}

TEST(UpgradeVersion, NewerMeansTheFirstDifferingNumberIsLarger) {
    // A later number counts only while the earlier ones are equal: 1.9.99 against 2.0.0 is settled
    // by the 2. The parser can deliver a negative number, and it sorts below 0, so 1.-1.5 is not
    // newer than 1.0.0 despite its larger build.
    struct Case {
        CKXVersion own;
        ReceivedVersion received;
        bool newer;
    } cases[] = {
        {{1, 1, 16}, {1, 2, 0}, true},   {{1, 1, 16}, {1, 1, 16}, false},
        {{1, 1, 16}, {1, 1, 9}, false},  // numbers, not text
        {{1, 9, 99}, {2, 0, 0}, true},   {{1, 1, 16}, {1, 1, 17}, true},
        {{2, 0, 0}, {1, 99, 99}, false}, {{0, 0, 0}, {0, 0, 1}, true},
        {{1, 0, 0}, {1, -1, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own.ToString() + " vs " + std::to_string(c.received.major) + "." +
                     std::to_string(c.received.minor) + "." + std::to_string(c.received.build));
        EXPECT_EQ(IsNewerVersion(c.own, c.received), c.newer);
    }
}

TEST(UpgradeAnswer, KeysAndValuesAreReadExactlyAsWritten) {
    // White space after the colon is skipped across line ends too. For "HWDVersion:\nHWDTitle: T"
    // the value therefore starts on the second line, the version becomes "HWDTitle: T", and the
    // title stays empty because its line has been used up. White space at the end of a value is
    // kept, and a key without a value gives an empty string.
    struct Case {
        const char* name;
        const char* text;
        VersionAnswer expected;
    } cases[] = {
        {"all four",
         "HWDVersion: 1.2.0\nHWDUpgradeInfoURL: https://a/\nHWDUpgradeURL: https://b/\nHWDTitle: T\n",
         {"1.2.0", "https://a/", "https://b/", "T"}},
        {"no trailing line end", "HWDVersion: 1.2.0", {"1.2.0", "", "", ""}},
        {"empty lines are skipped", "HWDVersion: 1.2.0\n\nHWDTitle: T\n\n", {"1.2.0", "", "", "T"}},
        {"blank before the colon does not match", "HWDVersion : 1.2.0\n", {"", "", "", ""}},
        {"letter case matters", "hwdversion: 1.2.0\nHWDVERSION: 1.2.0\n", {"", "", "", ""}},
        {"other products are ignored", "XYZVersion: 9\nHWDVersion: 1\n", {"1", "", "", ""}},
        {"empty value takes the next line", "HWDVersion:\nHWDTitle: T\n", {"HWDTitle: T", "", "", ""}},
        {"white space after the colon is skipped", "HWDVersion:\t \v\f 1.2\n", {"1.2", "", "", ""}},
        {"trailing blanks stay in the value", "HWDVersion: 1.2.0  \n", {"1.2.0  ", "", "", ""}},
        {"last line wins", "HWDVersion: 1\nHWDVersion: 2\n", {"2", "", "", ""}},
        {"first colon splits", "HWDUpgradeInfoURL: https://h:8443/x\n", {"", "https://h:8443/x", "", ""}},
        {"lines without a colon are skipped", "hello\n\nHWDVersion: 3\nbye", {"3", "", "", ""}},
        {"colon on a later line is not this line's", "HWDVersion\n: 1\nHWDTitle: T", {"", "", "", "T"}},
        {"value may be the very end", "HWDVersion:", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are first made into UTF-8 text with plain line feeds, which is what the parser
        // expects. The second argument is the prefix that the keys must carry, so "XYZVersion" is
        // passed over.
        const VersionAnswer got = ParseVersionAnswer(AnswerBytesToText(c.text), "HWD");
        EXPECT_EQ(got.version, c.expected.version);
        EXPECT_EQ(got.upgradeInfoUrl, c.expected.upgradeInfoUrl);
        EXPECT_EQ(got.upgradeUrl, c.expected.upgradeUrl);
        EXPECT_EQ(got.title, c.expected.title);
    }
}

TEST(UpgradeAnswer, CarriageReturnLineEndsReadLikeLineFeeds) {
    // Each carriage return becomes a line feed of its own, so CRLF turns into a line end and an
    // empty line. Both are skipped, before the next key as well as between "HWDTitle:" and its
    // value on the following line.
    const VersionAnswer crlf = ParseVersionAnswer(
        AnswerBytesToText("HWDVersion: 1.2.0\r\nHWDUpgradeInfoURL: https://a/\r\nHWDTitle:\r\nx\r\n"), "HWD");
    const VersionAnswer lf = ParseVersionAnswer(
        AnswerBytesToText("HWDVersion: 1.2.0\nHWDUpgradeInfoURL: https://a/\nHWDTitle:\nx\n"), "HWD");
    EXPECT_EQ(crlf.version, "1.2.0");
    EXPECT_EQ(crlf.upgradeInfoUrl, "https://a/");
    EXPECT_EQ(crlf.title, "x");
    EXPECT_EQ(crlf.title, lf.title);
    // A lone carriage return is a line end too.
    EXPECT_EQ(ParseVersionAnswer(AnswerBytesToText("HWDTitle: T\rHWDVersion: 4"), "HWD").version, "4");
}

TEST(UpgradeAnswer, BytesAreLatin1AndTheTextEndsAtAZeroByte) {
    // Each byte is taken as the code point of the same number. From 0x80 on that needs two bytes
    // in UTF-8: E9 becomes C3 A9, and 80 becomes C2 80.
    EXPECT_EQ(AnswerBytesToText("Caf\xe9 \xff\x80"), "Caf\xc3\xa9 \xc3\xbf\xc2\x80");
    EXPECT_EQ(AnswerBytesToText("a\r\nb"), "a\n\nb");
    // The length is given because a plain literal would already end at the zero: 13 characters
    // before it, the zero itself and 11 after it make 25.
    EXPECT_EQ(AnswerBytesToText(std::string_view("HWDVersion: 1\0HWDTitle: T", 25)), "HWDVersion: 1");
    // Bytes that look like UTF-8 are still single characters each.
    EXPECT_EQ(AnswerBytesToText("\xc3\xa9"), "\xc3\x83\xc2\xa9");
    const VersionAnswer got = ParseVersionAnswer(AnswerBytesToText("HWDTitle: R\xe9sum\xe9\n"), "HWD");
    EXPECT_EQ(got.title, "R\xc3\xa9sum\xc3\xa9");
}

TEST(UpgradeTexts, QuestionShowsTheReceivedTextUnchangedAndTheOwnVersion) {
    // The first argument is the server's text and not the parsed numbers, so " preview" is still
    // shown although ParseVersionText drops such an ending.
    EXPECT_EQ(
        NewerVersionQuestion("1.2.0 preview", CKXVersion(1, 1, 16)),
        "Harrowdale 1.2.0 preview is available.  Would you like to visit the Harrowdale website for more "
        "information?\n\nYour current version is 1.1.16\n\n");
    EXPECT_TRUE(IsWebAddress("http://a/"));
    EXPECT_TRUE(IsWebAddress("https://a/"));
    // The scheme has to be the very first characters and in lower case; neither letter case nor a
    // leading blank is forgiven.
    EXPECT_FALSE(IsWebAddress("HTTPS://a/"));
    EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(IsWebAddress(" https://a/"));
}

}  // namespace
}  // namespace harrowdale
