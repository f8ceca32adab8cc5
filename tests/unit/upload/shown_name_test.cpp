// Names reach the Activity pane and the terminal through ShownName: nothing in a name may start a
// line of its own or reach a terminal as a control sequence, and ordinary names stay as they are.

#include "platform/shown_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrowdale {
namespace {

TEST(ShownName, WritesOutEveryControlCharacterAndKeepsTheRest) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"/site/index.html", "/site/index.html"},
        {"a b\\c é 日本.txt", "a b\\c é 日本.txt"},  // a backslash is a plain character here
        {"a\nWill retry uploads to A in 300 s: 530 Login incorrect.",
         "a\\nWill retry uploads to A in 300 s: 530 Login incorrect."},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"evil\x1b[2Jname", "evil\\x1b[2Jname"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\xc2\\x9b2J"},                      // U+009B, a CSI to some terminals
        {"stray \x9b byte", "stray \\x9b byte"},  // not UTF-8
        {"cut \xe6\x97", "cut \\xe6\\x97"},       // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace harrowdale
