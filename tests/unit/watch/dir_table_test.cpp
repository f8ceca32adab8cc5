#include "watch/dir_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace harrowdale {
namespace {

// The folder tree of the watch set: subfolders by name, moves between parents, and what a forgotten
// folder leaves behind.
TEST(DirTableTest, KeepsParentsAndSubfoldersInStep) {
    DirTable table;
    for (int wd : {7, 3, 9, 5}) {
        bool fresh = false;
        table.Emplace(wd, &fresh);
        EXPECT_TRUE(fresh);
    }
    bool fresh = true;
    table.Emplace(3, &fresh);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(table.Wds(), (std::vector<int>{3, 5, 7, 9}));

    table.Attach(3, 5, "a");
    table.Attach(3, 7, "b");
    EXPECT_EQ(table.Child(3, "a"), 5);
    EXPECT_EQ(table.Child(3, "b"), 7);
    EXPECT_EQ(table.Child(3, "c"), -1);

    // Moved to another parent under a new name.
    table.Attach(9, 5, "moved");
    EXPECT_EQ(table.Child(3, "a"), -1);
    EXPECT_EQ(table.Child(9, "moved"), 5);
    EXPECT_EQ(table.Find(5)->parent, 9);
    EXPECT_EQ(table.Children(3), (std::vector<int>{7}));

    // A folder that takes a name over leaves the one that had it detached.
    table.Attach(9, 7, "moved");
    EXPECT_EQ(table.Children(9), (std::vector<int>{7}));
    EXPECT_EQ(table.Find(5)->parent, -1);
    EXPECT_TRUE(table.Children(3).empty());

    table.Attach(7, 5, "inner");
    table.Erase(7);
    EXPECT_FALSE(table.Contains(7));
    EXPECT_TRUE(table.Children(9).empty());
    EXPECT_EQ(table.Find(5)->parent, -1) << "what the forgotten folder held is left detached";

    // A slot given back is used again, empty.
    table.Emplace(11).name = "reused";
    EXPECT_EQ(table.Find(11)->parent, -1);
    EXPECT_EQ(table.Find(11)->firstChild, -1);
    for (int wd : table.Wds()) {
        table.Erase(wd);
    }
    EXPECT_EQ(table.Size(), 0u);
}

// Names are kept in place up to 15 bytes and on the heap past that; either must survive copies,
// moves and being set from a part of themselves.
TEST(DirNameTest, KeepsEveryLengthThroughCopiesMovesAndItsOwnParts) {
    for (const std::string& text :
         {std::string(), std::string("a"), std::string(15, 'b'), std::string(16, 'c'),
          std::string("\xc3\xa9t\xc3\xa9 folder with a long name"), std::string(300, 'd')}) {
        DirName name;
        name = text;
        EXPECT_EQ(name.View(), text);
        DirName copy(name);
        DirName moved(std::move(name));
        EXPECT_EQ(copy.View(), text);
        EXPECT_EQ(moved.View(), text);
        name = copy;
        EXPECT_EQ(name.View(), text) << "usable again after being moved from";
        moved = std::move(copy);
        EXPECT_EQ(moved.View(), text);
        if (!text.empty()) {
            name = name.View().substr(1);
            EXPECT_EQ(name.View(), text.substr(1));
        }
        name = "short";
        EXPECT_EQ(name, "short");
    }

    // A folder whose long name changes keeps being found by it.
    DirTable table;
    table.Emplace(1);
    table.Emplace(2);
    const std::string longName(40, 'n');
    table.Attach(1, 2, longName);
    EXPECT_EQ(table.Child(1, longName), 2);
    table.Attach(1, 2, longName + "2");
    EXPECT_EQ(table.Child(1, longName), -1);
    EXPECT_EQ(table.Child(1, longName + "2"), 2);
}

}  // namespace
}  // namespace harrowdale
