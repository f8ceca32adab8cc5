#include "watch/ignore_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrowdale {
namespace {

// One line of an ignore file against one path relative to the file's folder. The cases follow the
// rules git documents for .gitignore, one or two per rule.
struct LineCase {
    const char* line;
    const char* path;
    bool isDir;
    bool matches;
};

class IgnoreLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(IgnoreLine, MatchesAsGitDocumentsIt) {
    const LineCase& c = GetParam();
    const auto patterns = ParseIgnoreText(c.line);
    ASSERT_EQ(patterns.size(), 1u) << c.line;
    EXPECT_EQ(MatchesIgnorePattern(patterns[0], c.path, c.isDir), c.matches)
        << "line '" << c.line << "' path '" << c.path << "' dir " << c.isDir;
}

INSTANTIATE_TEST_SUITE_P(
    GitRules, IgnoreLine,
    ::testing::Values(
        // No slash: the name at any depth, file or folder.
        LineCase{"*.log", "debug.log", false, true}, LineCase{"*.log", "a/b/debug.log", false, true},
        LineCase{"*.log", "logs", true, false}, LineCase{"node_modules", "x/node_modules", true, true},
        // A trailing slash: folders only, still at any depth.
        LineCase{"node_modules/", "node_modules", true, true},
        LineCase{"node_modules/", "web/node_modules", true, true},
        LineCase{"node_modules/", "node_modules", false, false},
        // A leading or inner slash anchors to the ignore file's folder.
        LineCase{"/build", "build", true, true}, LineCase{"/build", "src/build", true, false},
        LineCase{"doc/frotz", "doc/frotz", false, true}, LineCase{"doc/frotz", "a/doc/frotz", false, false},
        LineCase{"doc/frotz/", "doc/frotz", true, true},
        // "*" and "?" stop at "/"; brackets never match "/" either.
        LineCase{"foo/*", "foo/test.json", false, true}, LineCase{"foo/*", "foo/bar/hello.c", false, false},
        LineCase{"a?c", "abc", false, true}, LineCase{"a?c", "a/c", false, false},
        LineCase{"a[/]c", "a/c", false, false}, LineCase{"[a-c]x", "bx", false, true},
        LineCase{"[a-c]x", "dx", false, false}, LineCase{"[!a-c]x", "dx", false, true},
        LineCase{"[^a-c]x", "ax", false, false}, LineCase{"[]]", "]", false, true},
        LineCase{"[[:digit:]]*", "7up", false, true}, LineCase{"[[:digit:]]*", "up", false, false},
        LineCase{"[a-]", "-", false, true},
        // "**": leading, trailing, inner, and as an ordinary star elsewhere.
        LineCase{"**/foo", "foo", false, true}, LineCase{"**/foo", "a/b/foo", false, true},
        LineCase{"**/foo/bar", "x/foo/bar", false, true}, LineCase{"abc/**", "abc/x/y", false, true},
        LineCase{"abc/**", "abc", true, false}, LineCase{"a/**/b", "a/b", false, true},
        LineCase{"a/**/b", "a/x/y/b", false, true}, LineCase{"a/**/b", "a/xb", false, false},
        LineCase{"a**b/c", "axb/c", false, true}, LineCase{"a**b/c", "ax/b/c", false, false},
        // Escapes: a literal "#", "!", "*", a kept trailing space; unescaped trailing spaces go.
        LineCase{"\\#notes", "#notes", false, true}, LineCase{"\\!important", "!important", false, true},
        LineCase{"star\\*", "star*", false, true}, LineCase{"star\\*", "stars", false, false},
        LineCase{"space\\ ", "space ", false, true}, LineCase{"trail   ", "trail", false, true},
        // Case counts, as it does for git here.
        LineCase{"README", "readme", false, false},
        // Broken patterns match nothing.
        LineCase{"[abc", "[abc", false, false}, LineCase{"[[:nope:]]", "n", false, false},
        LineCase{"end\\", "end\\", false, false}));

TEST(IgnoreText, SkipsCommentsAndBlanksAndKeepsLineNumbers) {
    const auto patterns = ParseIgnoreText(
        "\xEF\xBB\xBF# comment\n\n   \n*.tmp\r\n!keep.tmp\nnode_modules/   \n  # not a comment");
    ASSERT_EQ(patterns.size(), 4u);
    EXPECT_EQ(patterns[0].text, "*.tmp");
    EXPECT_EQ(patterns[0].line, 4);
    EXPECT_TRUE(patterns[1].negated);
    EXPECT_EQ(patterns[1].text, "!keep.tmp");
    EXPECT_EQ(patterns[2].text, "node_modules/");
    EXPECT_TRUE(patterns[2].folderOnly);
    EXPECT_EQ(patterns[2].line, 6);
    // A leading blank is part of the pattern, so that line is a pattern, not a comment.
    EXPECT_EQ(patterns[3].text, "  # not a comment");
}

TEST(IgnoreText, LaterLinesWin) {
    const auto patterns = ParseIgnoreText("*.log\n!keep.log\nkeep.log\n!*.log\n");
    const IgnorePattern* last = LastMatchingPattern(patterns, "keep.log", false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->line, 4);
    EXPECT_TRUE(last->negated);
    EXPECT_EQ(LastMatchingPattern(patterns, "x.txt", false), nullptr);
}

TEST(IgnoreText, StarsOnLongNamesStayLinear) {
    // A backtracking matcher takes exponential time here; the automaton does not.
    const auto patterns = ParseIgnoreText("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\n**/**/**/**/**/**/**/**/c");
    const std::string name(4000, 'a');
    EXPECT_FALSE(MatchesIgnorePattern(patterns[0], name, false));
    std::string deep;
    for (int i = 0; i < 500; ++i) {
        deep += "d/";
    }
    EXPECT_FALSE(MatchesIgnorePattern(patterns[1], deep + "x", false));
    EXPECT_TRUE(MatchesIgnorePattern(patterns[1], deep + "c", false));
}

}  // namespace
}  // namespace harrowdale
