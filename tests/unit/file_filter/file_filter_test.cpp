/*
 * Pins down how file names are matched against wildcard patterns and how a task's lists and groups
 * build on that. Tables of cases fix single rules for one pattern and for comma-separated lists. A
 * slow but simple recursive matcher then serves as the measure for MatchPattern on random input.
 * The last tests go up a level, to the joined group patterns and to AcceptsFile, where the group
 * flags, the include list and the exclude list meet.
 */
#include "watch/file_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace harrowdale {
namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class FileFilterPattern : public ::testing::TestWithParam<PatternCase> {};

// The table gives the pattern first, while MatchPattern takes the name first.
TEST_P(FileFilterPattern, MatchesLikeTheBacktrackingMatcher) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(MatchPattern(c.name, c.pattern), c.matches)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

// Two results that surprise: "*a b" matches "xab" because once "*a" has used up "xa", the
// remaining " b" is trimmed to "b". "a**" does not match "a" because a star followed by another
// star needs at least one character left to start from. In the last group, the two bytes E2 82 are
// a cut sequence and count as two characters, so a single "?" does not cover them.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFilterPattern,
    ::testing::Values(
        // Case is folded only for the literal right after "*".
        PatternCase{"*.htm", "Index.htm", true}, PatternCase{"*.htm", "INDEX.htm", true},
        PatternCase{"*.htm", "index.HTM", false}, PatternCase{"*.Htm", "a.htm", false},
        PatternCase{"*X", "abx", true}, PatternCase{"*x", "abX", true}, PatternCase{"abc", "ABC", false},
        PatternCase{"?bc", "Abc", true},
        // Whole-name matching; "*" runs over "/", a backslash is an ordinary character.
        PatternCase{"index.html", "index.html", true}, PatternCase{"index.html", "sub/index.html", false},
        PatternCase{"*index.html", "sub/index.html", true}, PatternCase{"*index.html", "index.html", true},
        PatternCase{"*.png", "img/logo.png", true}, PatternCase{"img/*", "img/a/b.png", true},
        PatternCase{"a\\*", "a\\b", true}, PatternCase{"a\\b", "a/b", false},
        PatternCase{"index.html", "index.htm", false}, PatternCase{"index.htm", "index.html", false},
        // Stars and question marks, including the runs the recursion treats specially.
        PatternCase{"*", "a", true}, PatternCase{"**", "a", true}, PatternCase{"**", "abc/def", true},
        PatternCase{"*?", "a", true}, PatternCase{"*?", "", false}, PatternCase{"?", "ab", false},
        PatternCase{"a*", "a", true}, PatternCase{"a**", "a", false}, PatternCase{"a**", "ab", true},
        PatternCase{"a*?", "a", false}, PatternCase{"a*?", "ab", true}, PatternCase{"*a*b", "xaxxb", true},
        PatternCase{"*a*b", "xbxa", false}, PatternCase{"*.*", "noext", false},
        PatternCase{"*.tar.gz", "x.tar.tar.gz", true}, PatternCase{"*?.txt", ".txt", false},
        // Blanks are trimmed at every entry: around the item and after a literal that follows "*".
        PatternCase{" *.zip ", "a.zip", true}, PatternCase{"\t\r\n*.zip\n", "a.zip", true},
        PatternCase{"*a b", "xab", true}, PatternCase{"*a b", "xa b", false}, PatternCase{"a b", "a b", true},
        PatternCase{"a b", "ab", false}, PatternCase{"", "", true}, PatternCase{"  ", "a", false},
        // One "?" is one character, whatever its length in UTF-8; non-ASCII letters keep their case.
        PatternCase{"?.txt", "\xC3\xA9.txt", true}, PatternCase{"??.txt", "\xC3\xA9.txt", false},
        PatternCase{"?", "\xF0\x9F\x98\x80", true}, PatternCase{"*\xC3\xA9", "x\xC3\xA9", true},
        PatternCase{"*\xC3\xA9", "x\xC3\x89", false}, PatternCase{"*\xC3\xA9", "x\xC3", false},
        // Bytes that are not UTF-8 still count one by one and never run past the end.
        PatternCase{"?", "\xC3", true}, PatternCase{"??", "\xFF\xFE", true},
        PatternCase{"?", "\xE2\x82", false}, PatternCase{"*\xFF", "ab\xFF", true}));

// The names without a final "b" are the hard ones: a matcher that tries every way of sharing the
// letters among the stars must exhaust them all before it can say no. No time is measured; such a
// matcher would show itself by not finishing.
TEST(FileFilterPattern, ManyStarsStayQuickAndCorrect) {
    const std::string as(60, 'a');
    EXPECT_FALSE(MatchPattern(as, "*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchPattern(as + "b", "*a*a*a*a*a*a*a*b"));
    EXPECT_FALSE(MatchPattern(std::string(2000, 'a'), "*?*?*?*?*?*?*?*?*?*?*?*b"));
    EXPECT_TRUE(MatchPattern(std::string(2000, 'a') + "b", "*?*?*?*?*?*?*?*?*?*?*?*b"));
}

// The backtracking matcher written the plain way, one byte per character (the alphabet below is
// ASCII): the fast matcher must give the same answer for every name and pattern.
bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folds ASCII letters only and leaves other bytes alone.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Walks the pattern with p and the name with n. A star that is not last passes the rest to a
// recursive call, which trims its pattern again; this is where the blank after a literal that
// follows a star gets lost.
bool Reference(std::string_view name, std::string_view pattern) {
    while (!pattern.empty() && Blank(pattern.front())) {
        pattern.remove_prefix(1);
    }
    while (!pattern.empty() && Blank(pattern.back())) {
        pattern.remove_suffix(1);
    }
    // A pattern of nothing but blanks ends here too, so it matches only the empty name.
    if (pattern.empty()) {
        return name.empty();
    }
    std::size_t n = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '*') {
            // A final star takes whatever is left, even nothing: "a*" matches "a".
            if (p + 1 == pattern.size()) {
                return true;
            }
            const char next = pattern[p + 1];
            // With no characters left this loop does not run and the star fails, as for "a**"
            // against "a".
            for (std::size_t k = n; k < name.size(); ++k) {
                // A wildcard after the star stays in the pattern for the recursive call. A literal
                // is compared here with case folded and then dropped from both sides, so later
                // literals are compared exactly: "*.htm" refuses "index.HTM".
                if (next == '?' || next == '*') {
                    if (Reference(name.substr(k), pattern.substr(p + 1))) {
                        return true;
                    }
                } else if (Lower(name[k]) == Lower(next) &&
                           Reference(name.substr(k + 1), pattern.substr(p + 2))) {
                    return true;
                }
            }
            // The recursive calls have already tried the whole remaining pattern, so the outer
            // loop must not go on after a star.
            return false;
        }
        if (n == name.size()) {
            return false;
        }
        if (pattern[p] != '?' && pattern[p] != name[n]) {
            return false;
        }
        ++n;
    }
    // Characters left over mean no match: "index.htm" stops at 9 of the 10 in "index.html".
    return n == name.size();
}

TEST(FileFilterPattern, AgreesWithThePlainBacktrackingMatcher) {
    // The fixed seed, with plain remainders instead of a library distribution, gives the same
    // names and patterns on every run, so a failure can be repeated.
    std::mt19937 random(20240601);
    const std::string alphabet = "aAb*? /.";
    auto make = [&](std::size_t max_length, bool is_pattern) {
        std::string text;
        const std::size_t length = random() % (max_length + 1);
        for (std::size_t i = 0; i < length; ++i) {
            char c = alphabet[random() % alphabet.size()];
            // Names get "B" in place of a wildcard. No pattern contains "B", so as a literal it
            // can only match through the folding after a star.
            if (!is_pattern && (c == '*' || c == '?')) {
                c = 'B';
            }
            text += c;
        }
        return text;
    };
    for (int round = 0; round < 50000; ++round) {
        // Short texts keep the recursive matcher affordable over 50000 rounds.
        const std::string name = make(9, false);
        const std::string pattern = make(7, true);
        ASSERT_EQ(MatchPattern(name, pattern), Reference(name, pattern))
            << "pattern '" << pattern << "' name '" << name << "'";
    }
}

struct ListCase {
    const char* list;
    const char* name;
    bool matches;
};

class FileFilterList : public ::testing::TestWithParam<ListCase> {};

TEST_P(FileFilterList, AnyItemMatches) {
    const ListCase& c = GetParam();
    EXPECT_EQ(MatchPatternList(c.name, c.list), c.matches)
        << "list '" << c.list << "' name '" << c.name << "'";
}

// An empty list has no items and matches nothing, not even the empty name. In "," and ",a" the
// part before the comma is an empty item, and that does match the empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFilterList,
    ::testing::Values(ListCase{"", "a", false}, ListCase{"", "", false},
                      ListCase{" *.zip , *.7z ,", "a.7z", true}, ListCase{" *.zip , *.7z ,", "a.zip", true},
                      ListCase{" *.zip , *.7z ,", "a.rar", false}, ListCase{",,*.zip", "a.zip", true},
                      ListCase{",", "", true}, ListCase{"a,", "a", true}, ListCase{",a", "", true},
                      ListCase{"*.c,*.h", "x.h", true}, ListCase{"*.c,*.h", "x.cpp", false}));

TEST(FileFilterList, FindsTheFirstMatchingItemAsWritten) {
    // The item comes back with its surrounding blanks, although they are ignored for matching.
    EXPECT_EQ(FindMatchingPattern("a.7z", " *.zip , *.7z ,"), std::optional<std::string_view>(" *.7z "));
    EXPECT_EQ(FindMatchingPattern("A.c", "*.h,*.c,*.C"), std::optional<std::string_view>("*.c"));
    EXPECT_EQ(FindMatchingPattern("a.rar", "*.zip,*.7z"), std::nullopt);
}

TEST(FileFilterGroups, JoinedInFixedOrderForTheFlagsThatAreOn) {
    Task task;
    EXPECT_EQ(GroupPatterns(task),
              "*.css,*.htm,*.html,*.shtm,*.shtml,*.xml,*.bmp,*.gif,*.ico,*.jpg,*.jpeg,*.png,"
              "*.asp,*.cgi,*.js,*.php,*.pl,*.sh,*.fla,*.flv,*.mp3,*.mpg,*.mpeg,*.swf,*.wmv,*.wav,"
              "*.doc,*.pdf,*.txt");
    task.webPages = 0;
    task.images = -3;  // any non-zero value is on
    task.scripts = 0;
    task.multimedia = 0;
    task.documents = 7;
    EXPECT_EQ(GroupPatterns(task), "*.bmp,*.gif,*.ico,*.jpg,*.jpeg,*.png,*.doc,*.pdf,*.txt");
    task.images = 0;
    task.documents = 0;
    EXPECT_EQ(GroupPatterns(task), "");
}

// "photo.JPG" is refused because only the dot right after the star is folded, and "index.html~"
// because the whole name must match. Folders need no pattern of their own, since the star also
// covers "cgi-bin/".
TEST(FileFilterAccepts, DefaultTaskUploadsTheFiveGroups) {
    const Task task;
    for (const char* name : {"index.html", "css/site.css", "img/logo.png", "favicon.ico", "cgi-bin/form.pl",
                             "clip.mp3", "readme.txt", "Photo.jpg"}) {
        EXPECT_TRUE(AcceptsFile(task, name)) << name;
    }
    for (const char* name : {"archive.zip", "photo.JPG", "page.HTM", "index.html~", ".htaccess"}) {
        EXPECT_FALSE(AcceptsFile(task, name)) << name;
    }
}

TEST(FileFilterAccepts, IncludeAndExcludeLists) {
    Task none;
    none.webPages = none.images = none.scripts = none.multimedia = none.documents = 0;
    EXPECT_FALSE(AcceptsFile(none, "index.html"));
    EXPECT_FALSE(AcceptsFile(none, "a.zip"));

    Task zips = none;
    zips.includePatterns = "*.zip";
    EXPECT_TRUE(AcceptsFile(zips, "a.zip"));
    EXPECT_TRUE(AcceptsFile(zips, "A.zip"));
    EXPECT_FALSE(AcceptsFile(zips, "a.ZIP"));
    EXPECT_FALSE(AcceptsFile(zips, "index.html"));

    // The exclude list wins over both the include list and the groups.
    Task tmp;
    // The groups stay on here, so "drafts/index.html" would pass through "*.html"; only the second
    // exclude item stops it, with its leading blank trimmed.
    tmp.includePatterns = "*.tmp";
    tmp.excludePatterns = "*.tmp, drafts/*";
    EXPECT_FALSE(AcceptsFile(tmp, "a.tmp"));
    EXPECT_FALSE(AcceptsFile(tmp, "drafts/index.html"));
    EXPECT_TRUE(AcceptsFile(tmp, "index.html"));
}

}  // namespace
}  // namespace harrowdale
