// harrowdale-cli upload over SFTP, cut off by SIGKILL in the middle of a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/settings_store.h"
#include "servers/account_store.h"
#include "support/run_cli.h"
#include "support/ssh_servers.h"

namespace harrowdale::test {
namespace {

// Runs the command-line upload as a child process against a scripted SFTP server, kills it once
// the part file on the server has bytes, and then runs the same upload again to its end. The
// account goes into the settings store first, since both runs name it just as "site". The old file
// has to survive the kill untouched, and the second run has to replace it and leave no part file
// behind.
TEST(SftpCliUpload, AKilledUploadLeavesTheOldFileAndTheNextOneReplacesIt) {
    SshTestHome home;
    // Slow writes, so the kill lands while the file is on its way.
    auto server = ScriptedSftpServer::Start({.writeDelay = 0.05});
    home.Trust(*server);
    SettingsStore store(home.path() + "/config/harrowdale.reg");
    ASSERT_TRUE(StoreAccount(store, "site", server->AccountFor()));
    TempDir local;
    // 2 << 20 is 2,097,152 bytes, which takes enough delayed writes for the loop below to catch
    // the file half sent.
    const std::string content(2 << 20, 'n');
    WriteLocalFile(local.path() + "/page.bin", content);
    WriteLocalFile(server->root() + "/page.bin", "old");

    const pid_t pid =
        SpawnTestProcess({HARROWDALE_CLI_PATH, "upload", "site", local.path() + "/page.bin", "/page.bin"}, -1,
                         local.path() + "/cli.log");
    const std::string part = server->root() + "/.page.bin.hwdpart";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat info {};
    // An early exit of the child ends the wait too, so a failed start is reported at once and not
    // after 60 seconds. If the part file never appears, info keeps its zero size and the assertion
    // below prints both logs.
    while (!(::stat(part.c_str(), &info) == 0 && info.st_size > 0) &&
           std::chrono::steady_clock::now() < deadline && !Exited(pid)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(info.st_size, 0) << ReadLocalFile(local.path() + "/cli.log") << server->Log();
    KillAndReap(pid);
    EXPECT_EQ(ReadLocalFile(server->root() + "/page.bin"), "old");

    const auto again = testing::RunHarrowdaleCli({"upload", "site", local.path() + "/page.bin", "/page.bin"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two megabytes of content.
    EXPECT_TRUE(ReadLocalFile(server->root() + "/page.bin") == content);
    EXPECT_FALSE(std::filesystem::exists(part));
}

}  // namespace
}  // namespace harrowdale::test
