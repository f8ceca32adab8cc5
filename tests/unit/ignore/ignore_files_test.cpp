/*
 * Tests IgnoreFiles against real folders in a temporary directory. One test fills a tree with
 * WriteFile, walks it with Kept and expects the same set of files that git reports through
 * GitKept. The others write rule files and ask about single paths with Check and Ignored.
 * IgnoreFiles keeps the rules it has read from a folder until Forget names that folder, so the
 * order of writing, asking and forgetting matters.
 */
#include "watch/ignore_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// Creates the parent folders one prefix at a time: "a/b/c.txt" makes a, then a/b. The result of
// mkdir is not looked at because the folder often exists already. An existing file is replaced,
// which the test of Forget relies on.
void WriteFile(const std::string& root, const std::string& relative, const std::string& text = "x") {
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        ::mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
    }
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read by the next one.
    std::ofstream(root + "/" + relative, std::ios::binary) << text;
}

// Every file below root that the checker keeps, relative to root; .git is not part of the tree.
void Kept(IgnoreFiles& ignores, const std::string& root, const std::string& relative,
          std::set<std::string>& out) {
    DIR* dir = ::opendir((relative.empty() ? root : root + "/" + relative).c_str());
    // Leaves only this call; a caller further up the recursion goes on with its next entry.
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (relative.empty() && name == ".git")) {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "/" + name;
        const bool isDir = entry->d_type == DT_DIR;
        if (isDir) {
            // Walked whole: a file below a left-out folder must be found out by the checker itself.
            Kept(ignores, root, path, out);
        } else if (!ignores.Ignored(path, false)) {
            out.insert(path);
        }
    }
    ::closedir(dir);
}

// What git itself keeps: the untracked files it does not ignore, with no ignore rules of the
// user's own (global excludes file, info/exclude) in play.
std::set<std::string> GitKept(const std::string& root) {
    // Makes root a repository, since ls-files needs one. HOME and GIT_CONFIG_NOSYSTEM keep the
    // user's and the system's settings out, and -z ends each name with a zero byte, so that git
    // does not quote unusual names.
    const std::string command = "cd '" + root + "' && HOME='" + root +
                                "' GIT_CONFIG_NOSYSTEM=1 git init -q . && HOME='" + root +
                                "' GIT_CONFIG_NOSYSTEM=1 git -c core.excludesFile=/dev/null ls-files -z -o "
                                "--exclude-standard";
    std::set<std::string> kept;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // The empty set is caught by the caller's check that git gave an answer.
        return kept;
    }
    std::string current;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\0') {
            kept.insert(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return kept;
}

TEST(IgnoreFiles, KeepsWhatGitKeeps) {
    test::TempDir temp;
    const std::string root = temp.path();
    // The order of the lines counts: "!keep.log" works only because it follows "*.log".
    // "!dist/readme.md" has no effect, as git does not look inside a folder that is left out.
    WriteFile(root, ".gitignore",
              "# build output\n"
              "*.log\n"
              "!keep.log\n"
              "node_modules/\n"
              "/build\n"
              "doc/*.txt\n"
              "**/cache/**\n"
              "secret?.txt\n"
              "[Tt]emp*\n"
              "\\#hash\n"
              "dist/\n"
              "!dist/readme.md\n"
              "a/**/z.c\n"
              "   \n");
    // These rules apply below sub only and override the ones above: "!*.log" brings sub/c.log and
    // sub/deeper/d.log back. "/only-here" is anchored to sub, so sub/x/only-here is kept.
    WriteFile(root, "sub/.gitignore", "!*.log\n*.md\n/only-here\n");
    // Many names come in pairs, one that a rule hits and one that it just misses: build/out.o and
    // src/build/keep.c, secret1.txt and secret12.txt, cache/y and one/cachet/y.
    for (const char* file : {"a.log",
                             "keep.log",
                             "x/b.log",
                             "x/keep.log",
                             "node_modules/p/index.js",
                             "web/node_modules/q.js",
                             "web/node_modules.js",
                             "build/out.o",
                             "src/build/keep.c",
                             "doc/a.txt",
                             "doc/sub/b.txt",
                             "one/cache/z",
                             "cache/y",
                             "one/cachet/y",
                             "secret1.txt",
                             "secret12.txt",
                             "Temp1",
                             "temp2",
                             "xTemp",
                             "Temporary/f",
                             "#hash",
                             "dist/readme.md",
                             "dist/app.js",
                             "sub/c.log",
                             "sub/read.md",
                             "sub/deeper/d.log",
                             "sub/deeper/e.md",
                             "sub/only-here",
                             "sub/x/only-here",
                             "a/z.c",
                             "a/b/c/z.c",
                             "b/a/z.c",
                             "index.html"}) {
        WriteFile(root, file);
    }
    IgnoreFiles ignores(root, /*gitignore=*/true);
    std::set<std::string> ours;
    Kept(ignores, root, "", ours);
    const std::set<std::string> git = GitKept(root);
    // Tells a git that failed to run apart from a real difference between the two sets.
    ASSERT_FALSE(git.empty()) << "git gave no answer";
    EXPECT_EQ(ours, git);
    // A few that show the rules at work, so the comparison cannot pass on two equal mistakes.
    EXPECT_TRUE(ours.count("sub/c.log"));
    EXPECT_TRUE(ours.count("src/build/keep.c"));
    EXPECT_FALSE(ours.count("dist/readme.md"));
    EXPECT_FALSE(ours.count("web/node_modules/q.js"));
}

TEST(IgnoreFiles, SaysWhichLineDecided) {
    test::TempDir temp;
    const std::string root = temp.path();
    WriteFile(root, ".harrowdaleignore", "# site\n*.log\nnode_modules/\n!keep.log\n");
    WriteFile(root, ".gitignore", "*.html\n");
    WriteFile(root, "web/.harrowdaleignore", "!debug.log\n");
    IgnoreFiles ignores(root, /*gitignore=*/false);

    IgnoreVerdict folder = ignores.Check("web/node_modules/lib/x.js", false);
    EXPECT_TRUE(folder.ignored);
    EXPECT_EQ(folder.inFolder, "web/node_modules");
    EXPECT_EQ(DescribeIgnoreLine(folder, "site"), "site/.harrowdaleignore:3 \"node_modules/\"");

    // A negated line that wins is reported too, so a verdict can name a line although the path is
    // kept.
    IgnoreVerdict negated = ignores.Check("keep.log", false);
    EXPECT_FALSE(negated.ignored);
    EXPECT_EQ(DescribeIgnoreLine(negated, "site"), "site/.harrowdaleignore:4 \"!keep.log\"");

    // The deeper file overrides the one above it.
    IgnoreVerdict deeper = ignores.Check("web/debug.log", false);
    EXPECT_FALSE(deeper.ignored);
    EXPECT_EQ(deeper.file, "web/.harrowdaleignore");
    // Nothing in web's own file matches other.log, so "*.log" from the root still decides.
    EXPECT_TRUE(ignores.Ignored("web/other.log", false));

    // .gitignore counts only when asked for.
    EXPECT_FALSE(ignores.Ignored("index.html", false));
    IgnoreFiles withGit(root, /*gitignore=*/true);
    EXPECT_TRUE(withGit.Ignored("index.html", false));

    // With no matching line there is no pattern, and the description is empty.
    const IgnoreVerdict none = ignores.Check("index.html", false);
    EXPECT_FALSE(none.pattern.has_value());
    EXPECT_EQ(DescribeIgnoreLine(none, "site"), "");
}

TEST(IgnoreFiles, ReadsAFolderAgainOnlyWhenToldItChanged) {
    test::TempDir temp;
    const std::string root = temp.path();
    WriteFile(root, "web/.harrowdaleignore", "*.tmp\n");
    IgnoreFiles ignores(root, false);
    // This question makes the checker read web's rules, so the rewrite below meets rules it
    // already holds.
    EXPECT_TRUE(ignores.Ignored("web/a.tmp", false));
    EXPECT_FALSE(ignores.Ignored("web/cache", true));
    WriteFile(root, "web/.harrowdaleignore", "cache/\n");
    EXPECT_TRUE(ignores.Ignored("web/a.tmp", false)) << "kept until told";
    ignores.Forget("web");
    EXPECT_FALSE(ignores.Ignored("web/a.tmp", false));
    EXPECT_TRUE(ignores.Ignored("web/cache", true));
    // After the new "cache/" line, paths at any depth below web/cache are left out as well.
    EXPECT_TRUE(ignores.Ignored("web/cache/deep/file", false));

    // A folder looked at while it had no ignore file, and given one.
    EXPECT_FALSE(ignores.Ignored("docs/draft.md", false));
    EXPECT_FALSE(ignores.Ignored("docs/old", true));
    WriteFile(root, "docs/.harrowdaleignore", "draft.md\nold/\n");
    ignores.Forget("docs");
    EXPECT_TRUE(ignores.Ignored("docs/draft.md", false));
    EXPECT_TRUE(ignores.Ignored("docs/old/page.html", false));
    EXPECT_FALSE(ignores.Ignored("web/a.tmp", false)) << "the other folder's rules stay as they were read";
}

TEST(IgnoreFiles, AFifoNamedLikeAnIgnoreFileDoesNotBlock) {
    test::TempDir temp;
    const std::string root = temp.path();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A checker
    // that opened it like a plain file would hang the test; it must act as if there were no rules.
    ASSERT_EQ(::mkfifo((root + "/.harrowdaleignore").c_str(), 0600), 0);
    IgnoreFiles ignores(root, false);
    EXPECT_FALSE(ignores.Ignored("a.txt", false));
}

}  // namespace
}  // namespace harrowdale
