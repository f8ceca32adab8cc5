/*
 * Pins the text rules for moving through remote folders: going up one level, joining a name to a
 * folder, and turning what was typed into a folder. The tables work on strings alone, with no
 * server involved. ChosenFolder gives the same results as JoinFolder until the typed text contains
 * a separator.
 */
#include "remote/remote_folder_path.h"

#include <gtest/gtest.h>

#include <string>

namespace harrowdale {
namespace {

struct PathCase {
    std::string input;
    std::string expected;
};

TEST(ParentFolder, DropsTheLastName) {
    // Trailing separators do not count as a name, so "/a/b//" goes up to "/a" and not to "/a/b".
    // Directly below the root the separator stays as it was written: "\\a" gives "\\".
    const PathCase cases[] = {
        {"", ""},
        {"/", "/"},
        {"\\", "/"},
        {"/public_html/images", "/public_html"},
        {"/public_html", "/"},
        {"/abc", "/"},
        {"/a/b", "/a"},
        {"/a/b/", "/a"},
        {"/a/b//", "/a"},
        {"a/b", "a"},
        {"a\\b", "a"},
        {"/a\\b", "/a"},
        {"\\a", "\\"},
        // No name after any separator: nothing to drop.
        {"abc", "abc"},
        {"//", "//"},
        {"/übung/ordner", "/übung"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParentFolder(c.input), c.expected) << "path: " << c.input;
    }
}

TEST(ParentFolder, UpLevelFromImagesReachesTheRootAndStays) {
    std::string folder = "/public_html/images";
    const char* expected[] = {"/public_html", "/", "/"};
    for (const char* step : expected) {
        // Each result is the next input; the third step shows that the root is its own parent, so
        // going up repeatedly never yields an empty path.
        folder = ParentFolder(folder);
        EXPECT_EQ(folder, step);
    }
}

struct JoinCase {
    std::string folder;
    std::string name;
    std::string expected;
};

TEST(JoinFolder, PutsOneSeparatorBetween) {
    // A slash or backslash at the end of the folder already serves as the separator. An empty
    // folder adds none, which keeps "img" relative instead of making it "/img".
    const JoinCase cases[] = {
        {"", "img", "img"},
        {"/", "img", "/img"},
        {"/www", "img", "/www/img"},
        {"/www/", "img", "/www/img"},
        {"/www\\", "img", "/www\\img"},
        {"/www", "", "/www/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinFolder(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

TEST(ChosenFolder, TakesPathsAsTypedAndNamesInsideTheCurrentFolder) {
    // Here the name field holds the typed text. One separator anywhere in it, even at the end as
    // in "img/", makes it a path that is returned unchanged.
    const JoinCase cases[] = {
        {"/www", "", "/www/"},
        {"/www", "img", "/www/img"},
        {"/www", "/other/path", "/other/path"},
        {"/www", "a\\b", "a\\b"},
        {"/www", "img/", "img/"},
        {"", "img", "img"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChosenFolder(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    }
}

}  // namespace
}  // namespace harrowdale
