/*
 * Feeds hand-made listings through FolderEntries and pins the exact sequence of names that comes
 * back: files, empty names and names holding a slash are gone, and the rest is sorted by UTF-16
 * code units. ElementsAre compares content and order together, so a changed sort fails just as a
 * lost folder does. IsDotEntry is checked on its own, since FolderEntries itself lets "." and ".."
 * through.
 */
#include "remote/folder_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace harrowdale {
namespace {

using ::testing::ElementsAre;

RemoteEntry Dir(std::string name) {
    return RemoteEntry{.name = std::move(name), .isDirectory = true};
}
RemoteEntry File(std::string name) {
    return RemoteEntry{.name = std::move(name), .isDirectory = false};
}

TEST(FolderEntries, OnlyFoldersInOrdinalOrder) {
    // Sorting is case-sensitive: '.' is 0x2E, 'I' is 0x49 and 'c' is 0x63, which puts "Images"
    // ahead of "css".
    const std::vector<RemoteEntry> listing = {File("index.html"), Dir("js"),     Dir("css"),  File("a.css"),
                                              Dir(".."),          Dir("Images"), File("Zeta")};
    EXPECT_THAT(FolderEntries(listing), ElementsAre("..", "Images", "css", "js"));
}

TEST(FolderEntries, OrdersByUtf16UnitsNotBytes) {
    // U+FF21 (one unit, 0xFF21) sorts after U+1F600 (a surrogate pair starting 0xD83D), although
    // its UTF-8 bytes sort first.
    const std::vector<RemoteEntry> listing = {
        Dir("\xEF\xBC\xA1"), Dir("\xF0\x9F\x98\x80"), Dir("ab"), Dir("a"), Dir("Ab"), Dir("ABC")};
    EXPECT_THAT(FolderEntries(listing),
                ElementsAre("ABC", "Ab", "a", "ab", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1"));
}

TEST(FolderEntries, KeepsDotEntriesAndDropsPaths) {
    // A backslash counts as an ordinary character of a name here, so only a forward slash marks an
    // entry as a path.
    const std::vector<RemoteEntry> listing = {Dir("."), Dir("sub/dir"), Dir("/etc"),
                                              Dir(""),  Dir("a\\b"),    Dir("..")};
    EXPECT_THAT(FolderEntries(listing), ElementsAre(".", "..", "a\\b"));
}

TEST(IsDotEntry, OnlyTheTwoSpecialNames) {
    EXPECT_TRUE(IsDotEntry("."));
    EXPECT_TRUE(IsDotEntry(".."));
    EXPECT_FALSE(IsDotEntry("..."));
    EXPECT_FALSE(IsDotEntry(".htaccess"));
    EXPECT_FALSE(IsDotEntry(""));
}

}  // namespace
}  // namespace harrowdale
