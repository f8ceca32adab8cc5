#include "upload/remote_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrowdale {
namespace {

TEST(RemoteDirectoryNormalize, CanonicalForms) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"/a/b", "/a/b/"},
        // A backslash is part of a name here, never a separator.
        {"/a\\b", "/a\\b/"},
        {"/", "/"},
        {"//", "//"},
        {"///", "//"},
        {"/a///", "/a/"},
        {"a", "a/"},
        // White space is part of a name and stays, at its edges too: the folder a file is
        // stored in is the folder made.
        {"/my site/ a ", "/my site/ a /"},
        {"/x/a /", "/x/a /"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeRemoteDirectory(c.in), c.out) << "input '" << c.in << "'";
    }
}

TEST(RemoteDirectoryParent, ResolvesAgainstTheConnectionsLoginDirectory) {
    struct Case {
        std::string login;
        std::string remote;
        std::string full;       // ResolveRemotePath
        std::string directory;  // what EnsureParentDirectory makes current
        std::string target;     // what the file is stored under
    };
    const std::vector<Case> cases = {
        {"/", "/index.html", "/index.html", "/", "/index.html"},
        {"/home/u", "/a/b/c.txt", "/a/b/c.txt", "/a/b/", "/a/b/c.txt"},
        {"/home/u", "a/c.txt", "/home/u/a/c.txt", "/home/u/a/", "/home/u/a/c.txt"},
        {"/home/u/", "c.txt", "/home/u/c.txt", "/home/u/", "/home/u/c.txt"},
        {"/", "c.txt", "/c.txt", "/", "/c.txt"},
        // The login directory could not be read: the path stays relative, so the server stores
        // it below the login directory (and not below the root).
        {"", "a/c.txt", "", "", "a/c.txt"},
        {"", "c.txt", "", "", "c.txt"},
        {"", "/a/c.txt", "/a/c.txt", "/a/", "/a/c.txt"},
        {"/home/u", "", "/home/u/", "/home/u/", ""},
        {"/", "/w/a\\b.html", "/w/a\\b.html", "/w/", "/w/a\\b.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("login '" + c.login + "' remote '" + c.remote + "'");
        const std::string full = ResolveRemotePath(c.login, c.remote);
        EXPECT_EQ(full, c.full);
        // RemoteDirectoryOf leaves out the closing slash and normalizing adds it:
        // "/home/u/a/c.txt" gives "/home/u/a" and then "/home/u/a/". An empty full path stays
        // empty through both steps, which is how an unknown login directory shows.
        EXPECT_EQ(NormalizeRemoteDirectory(RemoteDirectoryOf(full)), c.directory);
        EXPECT_EQ(RemotePutTarget(c.login, c.remote), c.target);
    }
}

TEST(RemoteDirectoryParent, DirectoryOfAFullPath) {
    EXPECT_EQ(RemoteDirectoryOf("/index.html"), "/");
    EXPECT_EQ(RemoteDirectoryOf("/a/b/c.txt"), "/a/b");
    // Without a slash the whole text comes back, not an empty directory, so the function has to be
    // given a full path.
    EXPECT_EQ(RemoteDirectoryOf("c.txt"), "c.txt");
    EXPECT_EQ(RemoteDirectoryOf(""), "");
}

TEST(RemoteDirectoryLevels, WalkedShortestFirst) {
    // Shortest first means that a parent comes before its child, the order needed to create them
    // one by one. The full path with its closing slash comes last.
    EXPECT_EQ(RemoteDirectoryLevels("/a/b/"), (std::vector<std::string>{"/a", "/a/b", "/a/b/"}));
    EXPECT_EQ(RemoteDirectoryLevels("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(RemoteDirectoryLevels("/with space/#%/"),
              (std::vector<std::string>{"/with space", "/with space/#%", "/with space/#%/"}));
    EXPECT_TRUE(RemoteDirectoryLevels("relative").empty());
}

TEST(RemoteDirectoryLevels, RelativeFoldersOfAFile) {
    EXPECT_EQ(RelativeDirectoryLevels("a/b/c.txt"), (std::vector<std::string>{"a", "a/b"}));
    // A doubled slash adds no empty level, and the file's own name is not a level.
    EXPECT_EQ(RelativeDirectoryLevels("a//c.txt"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(RelativeDirectoryLevels("c.txt").empty());
}

}  // namespace
}  // namespace harrowdale
