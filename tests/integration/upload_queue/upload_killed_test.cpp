// harrowdale-cli killed in the middle of an upload, as a crash, a power cut or `kill -9` would end
// it: the site keeps the old file under its name, and the next upload of that file replaces the
// part left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "servers/account_store.h"
#include "upload/part_file.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;

// harrowdale-cli upload ACCOUNT LOCAL REMOTE, running on its own; its output goes to `logFile`.
pid_t StartUpload(const std::string& configDir, const std::string& local, const std::string& remote,
                  const std::string& logFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::setenv("HARROWDALE_CONFIG_DIR", configDir.c_str(), 1);
        ::execl(HARROWDALE_CLI_PATH, HARROWDALE_CLI_PATH, "upload", "site", local.c_str(), remote.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code ignored;
    const auto size = fs::file_size(path, ignored);
    return ignored ? 0 : size;
}

struct Slow {
    const char* name;
    std::unique_ptr<FtpTestServer> (*start)();
};

TEST(UploadKilled, TheFinalNameKeepsTheOldFileAndTheNextUploadReplacesThePart) {
    // Both servers take uploads at 64 KiB/s, so the program is killed with the transfer under way.
    const Slow servers[] = {
        {"pyftpdlib", [] { return FtpTestServer::StartPyftpdlib({.slowData = true}); }},
        {"vsftpd", [] { return FtpTestServer::StartVsftpd({.maxRate = 64 * 1024}); }},
    };
    for (const Slow& s : servers) {
        SCOPED_TRACE(s.name);
        auto server = s.start();
        const std::string base = server->writableDir() == "/" ? "" : server->writableDir();
        const std::string remote = base + "/page.bin";
        WriteLocalFile(server->LocalPath(remote), "old page");
        fs::permissions(server->LocalPath(remote), fs::perms(0666));  // vsftpd's user is not ours
        const std::string part = server->LocalPath(PartFilePath(remote));

        TempDir config;
        TempDir local;
        {
            SettingsStore store(config.path() + "/harrowdale.reg");
            ASSERT_TRUE(StoreAccount(store, "site", AccountFor(server->Login())));
        }
        const std::string file = local.path() + "/page.bin";
        std::string content(192 * 1024, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>(i * 31 % 251);
        }
        WriteLocalFile(file, content);
        const std::string output = local.path() + "/cli.log";

        const pid_t first = StartUpload(config.path(), file, remote, output);
        ASSERT_GT(first, 0);
        // Killed once some bytes, not all, have reached the part file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SizeOf(part) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(first, SIGKILL);
        Wait(first);
        ASSERT_GT(SizeOf(part), 0u) << ReadLocalFile(output) << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(remote)), "old page");

        const pid_t second = StartUpload(config.path(), file, remote, output);
        ASSERT_GT(second, 0);
        EXPECT_EQ(Wait(second), 0) << ReadLocalFile(output);
        EXPECT_TRUE(ReadLocalFile(server->LocalPath(remote)) == content);
        EXPECT_FALSE(fs::exists(part));
    }
}

}  // namespace
}  // namespace harrowdale::test
