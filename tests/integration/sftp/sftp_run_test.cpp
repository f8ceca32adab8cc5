// harrowdale-cli against OpenSSH's server as a user sets it up: the account and its trust made with
// the CLI, a watched folder uploaded by `run`, what changed while it was stopped caught up by the
// next run and by `sync`.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/run_cli.h"
#include "support/ssh_servers.h"

namespace harrowdale::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool Holds(const std::string& path, const std::string& content) {
    std::error_code error;
    return fs::file_size(path, error) == content.size() && !error && ReadLocalFile(path) == content;
}

class SftpRun : public ::testing::Test {
protected:
    void SetUp() override {
        server = SshdTestServer::Start();
        home = std::make_unique<SshTestHome>();
        watched = local.path() + "/site";
        project = local.path() + "/site.hwdprj";
        remote = server->site() + "/up";
        fs::create_directories(watched + "/sub");
    }

    testing::CliRun Cli(const std::vector<std::string>& args) {
        auto run = testing::RunHarrowdaleCli(args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(args) << "\n" << run.out << run.err;
        return run;
    }

    // `run` on the project until a save in the watched folder is seen on the server.
    pid_t StartRun() {
        const pid_t pid =
            SpawnTestProcess({HARROWDALE_CLI_PATH, "run", project}, -1, local.path() + "/run.log");
        int probe = 0;
        const bool uploading = WaitFor([&] {
            const std::string content = "probe " + std::to_string(++probe);
            WriteLocalFile(watched + "/probe.txt", content);
            return Exited(pid) || WaitFor([&] { return Holds(remote + "/probe.txt", content); }, 2s);
        });
        EXPECT_TRUE(uploading && !Exited(pid)) << ReadLocalFile(local.path() + "/run.log") << server->Log();
        return pid;
    }

    void StopRun(pid_t pid) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << ReadLocalFile(local.path() + "/run.log");
    }

    std::unique_ptr<SshdTestServer> server;
    std::unique_ptr<SshTestHome> home;
    TempDir local;
    std::string watched;
    std::string project;
    std::string remote;
};

TEST_F(SftpRun, RunUploadsAndWhatChangedWhileStoppedIsCaughtUpByTheNextRunAndBySync) {
    Cli({"account", "set", "Site", "--protocol", "sftp", "--server", "127.0.0.1", "--port",
         std::to_string(server->port()), "--username", CurrentUserName(), "--key",
         server->userKey().privateFile});
    const auto trusted =
        Cli({"account", "trust", "Site", "--fingerprint", server->hostKeys().front().fingerprint});
    EXPECT_NE(trusted.out.find(server->hostKeys().front().fingerprint), std::string::npos) << trusted.out;
    Cli({"project", "new", project});
    // Relative: below the folder the server logs us into.
    Cli({"project", "add-task", project, "--name", "site", "--source", watched, "--subfolders", "--account",
         "Site", "--remote", "up", "--include", "*", "--exclude", "*.tmp"});

    pid_t run = StartRun();
    WriteLocalFile(watched + "/index.html", "first");
    WriteLocalFile(watched + "/sub/page.html", "page");
    EXPECT_TRUE(WaitFor([&] { return Holds(remote + "/index.html", "first"); })) << server->Log();
    EXPECT_TRUE(WaitFor([&] { return Holds(remote + "/sub/page.html", "page"); })) << server->Log();
    StopRun(run);

    // Changed and added while nothing ran: the next run sends them at its start.
    WriteLocalFile(watched + "/index.html", "second, longer");
    WriteLocalFile(watched + "/sub/new.html", "new");
    run = StartRun();
    EXPECT_TRUE(WaitFor([&] { return Holds(remote + "/index.html", "second, longer"); })) << server->Log();
    EXPECT_TRUE(WaitFor([&] { return Holds(remote + "/sub/new.html", "new"); })) << server->Log();
    StopRun(run);

    // And `sync` sends them without watching: first listed, then sent, then nothing is left.
    WriteLocalFile(watched + "/sub/page.html", "page 2");
    const auto listed = Cli({"sync", "--dry-run", project});
    EXPECT_NE(listed.out.find("page.html"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("index.html"), std::string::npos) << listed.out;
    EXPECT_EQ(ReadLocalFile(remote + "/sub/page.html"), "page");
    Cli({"sync", project});
    EXPECT_EQ(ReadLocalFile(remote + "/sub/page.html"), "page 2");
    EXPECT_EQ(Cli({"sync", "--dry-run", project}).out.find("page.html"), std::string::npos);

    for (const auto& entry : fs::recursive_directory_iterator(remote)) {
        EXPECT_EQ(entry.path().filename().string().find(".hwd"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace harrowdale::test
