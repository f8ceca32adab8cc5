#include "upload/source_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// Sets both times of the file to the start of 2001.
void Backdate(const std::string& path) {
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Writes without letting the modification time move, as a writer that restores it would. Only
// the change time tells; the kernel's file clock moves in steps of a few milliseconds, so one
// step is waited out first.
void OverwriteKeepingTimes(const std::string& path, const std::string& content) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    test::WriteLocalFile(path, content);
    Backdate(path);
}

TEST(SourceState, EveryKindOfSaveIsSeenAndReadingIsNot) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"read only", [](const std::string& p) { (void)test::ReadLocalFile(p); }, false},
        {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 3), 0); }, true},
        {"rewritten, same size", [](const std::string& p) { test::WriteLocalFile(p, "0123456780"); }, true},
        {"same size, time set back", [](const std::string& p) { OverwriteKeepingTimes(p, "abcdefghij"); },
         true},
        {"new file renamed over it",
         [](const std::string& p) {
             test::WriteLocalFile(p + ".new", "0123456789");
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.path() + "/page.html";
        test::WriteLocalFile(path, "0123456789");
        // Any write from now on moves the modification time, however soon it comes.
        Backdate(path);
        const auto before = ReadSourceState(path);
        ASSERT_TRUE(before.has_value());
        c.change(path);
        const auto after = ReadSourceState(path);
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(!(*before == *after), c.changed);
    }
    EXPECT_FALSE(ReadSourceState("/nonexistent/page.html").has_value());
}

}  // namespace
}  // namespace harrowdale
