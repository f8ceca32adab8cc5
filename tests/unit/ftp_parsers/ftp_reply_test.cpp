// FTP replies as servers really send them, and the arguments the client takes out of them.

#include <gtest/gtest.h>

#include "ftp/ftp_reply.h"

namespace harrowdale {
namespace {

// Status is checked for each row, but code, text and consumed only count where the row says
// Complete. Consumed includes the line ends: "220 ready" is 9 characters, so 11 with CR LF and 10
// with a bare LF. In the long reply the lines take 13 + 11 + 15 + 11 + 10 = 60 bytes, which leaves
// NEXT in the input. The text drops each CR and the final line end.
TEST(FtpReplyParser, FindsWholeRepliesAndNothingLess) {
    const struct {
        const char* input;
        FtpReplyStatus status;
        int code;
        const char* text;
        size_t consumed;
    } cases[] = {
        {"220 ready\r\n", FtpReplyStatus::Complete, 220, "220 ready", 11},
        {"220 ready\n", FtpReplyStatus::Complete, 220, "220 ready", 10},
        {"226\r\n", FtpReplyStatus::Complete, 226, "226", 5},
        {"220 rea", FtpReplyStatus::Incomplete, 0, "", 0},
        {"", FtpReplyStatus::Incomplete, 0, "", 0},
        // Multi-line: kept whole; inner lines with other codes or the same code and a dash go on.
        {"230-Welcome\r\n230-rules\r\n 230 indented\r\n200 other\r\n230 Done\r\nNEXT",
         FtpReplyStatus::Complete, 230, "230-Welcome\n230-rules\n 230 indented\n200 other\n230 Done", 60},
        {"211-Features:\r\n MLST size*;\r\n", FtpReplyStatus::Incomplete, 0, "", 0},
        // Two replies back to back: only the first is taken.
        {"150 go\r\n226 done\r\n", FtpReplyStatus::Complete, 150, "150 go", 8},
        {"hello\r\n", FtpReplyStatus::Malformed, 0, "", 0},
        {"22 short\r\n", FtpReplyStatus::Malformed, 0, "", 0},
        {"220x\r\n", FtpReplyStatus::Malformed, 0, "", 0},
        {"099 too low\r\n", FtpReplyStatus::Malformed, 0, "", 0},
    };
    for (const auto& c : cases) {
        const FtpReplyParse parse = ParseFtpReply(c.input);
        EXPECT_EQ(parse.status, c.status) << c.input;
        // The zeros and empty strings in the other rows are fillers and are not compared.
        if (c.status == FtpReplyStatus::Complete) {
            EXPECT_EQ(parse.reply.code, c.code) << c.input;
            EXPECT_EQ(parse.reply.text, c.text) << c.input;
            EXPECT_EQ(parse.consumed, c.consumed) << c.input;
        }
    }
}

// Both inputs are longer than kMaxFtpReplyBytes, and neither may be answered with Incomplete,
// which would ask a caller to go on reading.
TEST(FtpReplyParser, EndlessRepliesAreCutOff) {
    // Each line is whole, but a closing line "220 " with a space never comes.
    std::string endless = "220-start\r\n";
    while (endless.size() <= kMaxFtpReplyBytes)
        endless += "220-more and more\r\n";
    EXPECT_EQ(ParseFtpReply(endless).status, FtpReplyStatus::Malformed);
    // The same limit for one line without any line end, a single byte over.
    EXPECT_EQ(ParseFtpReply(std::string(kMaxFtpReplyBytes + 1, 'a')).status, FtpReplyStatus::Malformed);
}

// A quote inside the path is sent doubled, so "" in the reply stands for one " in the result. A
// path without an opening or a closing quote gives nullopt, not a partial path.
TEST(FtpReplyArguments, PwdPath) {
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"257 \"/\" is the current directory", "/"},
        {"257 \"/a b/c\"", "/a b/c"},
        {"257 \"/say \"\"hi\"\"\" here", "/say \"hi\""},
        {"257 \"/Grüße\"", "/Grüße"},
        {"257 /no/quotes", std::nullopt},
        {"257 \"/unterminated", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePwdReply(c.text), c.path) << c.text;
}

// The delimiter need not be a bar, as the row with exclamation marks shows. Ports run from 1 to
// 65535: 65536 would wrap to 0 in a uint16_t, so it has to be refused before it is narrowed.
TEST(FtpReplyArguments, EpsvPort) {
    const struct {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 ok (!!!65535!)", 65535},
        {"229 (|||65536|)", std::nullopt},
        {"229 (|||0|)", std::nullopt},
        {"229 (|||12)", std::nullopt},
        {"229 (||1|2|)", std::nullopt},
        {"229 no parentheses", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseEpsvReply(c.text), c.port) << c.text;
}

// The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 + 137 = 5001.
// The parentheses are optional, but six numbers up to 255 and a port other than 0 are required.
TEST(FtpReplyArguments, PasvAddress) {
    const struct {
        const char* text;
        bool ok;
        uint8_t host[4];
        uint16_t port;
    } cases[] = {
        {"227 Entering Passive Mode (192,168,1,2,19,137)", true, {192, 168, 1, 2}, 19 * 256 + 137},
        {"227 =10,0,0,1,4,1", true, {10, 0, 0, 1}, 1025},
        {"227 Entering Passive Mode 127,0,0,1,200,10.", true, {127, 0, 0, 1}, 200 * 256 + 10},
        {"227 (256,0,0,1,1,1)", false, {}, 0},
        {"227 (1,2,3,4,5)", false, {}, 0},
        {"227 (1,2,3,4,0,0)", false, {}, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParsePasvReply(c.text);
        // Fatal on purpose: going on after a mismatch could dereference an empty result below.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!parsed)
            continue;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(parsed->host[i], c.host[i]) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

TEST(FtpReplyArguments, FeatFeatures) {
    // Lines are joined by a bare LF, as in the text of a parsed reply. The match ignores case
    // (mlst against MLST), takes whole names only, so MLS is not found, and skips the opening
    // line.
    const std::string feat = "211-Features:\n MDTM\n mlst type*;size*;modify*;\n UTF8\n211 End";
    EXPECT_TRUE(FeatListsFeature(feat, "MLST"));
    EXPECT_TRUE(FeatListsFeature(feat, "UTF8"));
    EXPECT_FALSE(FeatListsFeature(feat, "MLS"));
    EXPECT_FALSE(FeatListsFeature(feat, "Features:"));
    EXPECT_FALSE(FeatListsFeature("211 no features", "MLST"));
}

}  // namespace
}  // namespace harrowdale
