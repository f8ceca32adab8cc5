// The scan behind a catch-up: the task's subfolder rule and filter decide what is looked at, links
// are looked through as the upload does, and a folder that cannot be listed says so.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catchup/catchup_scan.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

namespace fs = std::filesystem;

std::map<std::string, FileMark> Scan(const Task& task, bool* ok = nullptr) {
    std::vector<ScannedFile> files;
    const bool listed = ScanTaskFolder(task, files);
    if (ok != nullptr) {
        *ok = listed;
    }
    std::map<std::string, FileMark> byName;
    for (const auto& file : files) {
        EXPECT_TRUE(byName.emplace(file.name, file.mark).second) << "twice: " << file.name;
    }
    return byName;
}

std::vector<std::string> Names(const std::map<std::string, FileMark>& files) {
    std::vector<std::string> names;
    for (const auto& [name, mark] : files) {
        names.push_back(name);
    }
    return names;
}

TEST(CatchUpScan, TakesTheTasksSubfolderRuleAndFilter) {
    test::TempDir dir;
    const std::string root = dir.path() + "/site";
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(dir.path() + "/outside");
    for (const char* name :
         {"a.html", "b.tmp", "notes.xyz", "sub/c.html", "sub/c.tmp", "sub/deeper/d.html"}) {
        test::WriteLocalFile(root + "/" + name, name);
    }
    test::WriteLocalFile(dir.path() + "/outside/o.html", "outside");
    ASSERT_EQ(::symlink("a.html", (root + "/link.html").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", (root + "/linked-folder.html").c_str()), 0);
    ASSERT_EQ(::symlink("missing.html", (root + "/dangling.html").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/pipe.html").c_str(), 0600), 0);

    Task task;
    task.source = {root, true};
    task.includePatterns = "*.html";
    task.excludePatterns = "*.tmp";
    task.webPages = task.images = task.scripts = task.multimedia = task.documents = 0;

    bool ok = false;
    auto files = Scan(task, &ok);
    EXPECT_TRUE(ok);
    // Links to files count with their target; a linked folder is not entered (nor is it a file);
    // dangling links and pipes are nothing to send.
    EXPECT_EQ(Names(files),
              (std::vector<std::string>{"a.html", "link.html", "sub/c.html", "sub/deeper/d.html"}));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/sub/deeper/d.html").c_str(), &st), 0);
    EXPECT_EQ(files["sub/deeper/d.html"], (FileMark{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec}));
    EXPECT_EQ(files["link.html"], files["a.html"]);
    EXPECT_EQ(MarkOfFile(root + "/sub/deeper/d.html"), files["sub/deeper/d.html"]);
    EXPECT_FALSE(MarkOfFile(root + "/sub"));

    task.source.includeSubfolders = false;
    EXPECT_EQ(Names(Scan(task)), (std::vector<std::string>{"a.html", "link.html"}));

    // Exclusions see the path below the task's folder, as the watcher's do.
    task.source.includeSubfolders = true;
    task.excludePatterns = "sub/*";
    EXPECT_EQ(Names(Scan(task)), (std::vector<std::string>{"a.html", "link.html"}));
}

TEST(CatchUpScan, AFolderThatCannotBeListedIsNotAnEmptyFolder) {
    test::TempDir dir;
    Task task;
    task.includePatterns = "*";
    bool ok = true;
    task.source = {dir.path() + "/missing", true};
    EXPECT_TRUE(Scan(task, &ok).empty());
    EXPECT_FALSE(ok);

    test::WriteLocalFile(dir.path() + "/file", "x");
    task.source = {dir.path() + "/file", true};
    Scan(task, &ok);
    EXPECT_FALSE(ok);

    task.source = {dir.path(), true};
    EXPECT_EQ(Names(Scan(task, &ok)), (std::vector<std::string>{"file"}));
    EXPECT_TRUE(ok);

    std::atomic<bool> cancel{true};
    std::vector<ScannedFile> files;
    EXPECT_FALSE(ScanTaskFolder(task, files, &cancel));
}

}  // namespace
}  // namespace harrowdale
