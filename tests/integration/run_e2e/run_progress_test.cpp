// `run --progress`: on a terminal one line follows the burst, drawn in place below the Activity
// lines; into a file or a pipe nothing but the Activity lines goes.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "e2e_site.h"

namespace harrowdale::test {
namespace {

using namespace std::chrono_literals;

// harrowdale-cli with a pseudo-terminal as its stdout and stderr, as a user's shell runs it.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string>& args) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            std::vector<char*> argv;
            std::string cli = HARROWDALE_CLI_PATH;
            argv.push_back(cli.data());
            std::vector<std::string> copies = args;
            for (auto& arg : copies) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    // Reads what the terminal shows until pred holds for it or the deadline passes.
    template <class Pred>
    bool ReadUntil(Pred pred, std::chrono::seconds deadline = 60s) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!pred(text) && std::chrono::steady_clock::now() < until) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                text.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return pred(text);
    }

    int Stop() {
        ::kill(pid_, SIGTERM);
        ReadUntil([](const std::string&) { return false; }, 2s);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string text;

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

TEST(RunProgress, OnATerminalOneLineFollowsTheBurstBelowWholeActivityLines) {
    E2eSite site(StartServer(ServerKind::Pyftpdlib));
    OnTerminal run({"run", "--progress", site.project});
    // The first file says the folder is watched: its upload line comes once it is.
    ASSERT_TRUE(run.ReadUntil([&](const std::string& shown) {
        WriteFile(site.watched + "/probe.txt", "probe");
        return shown.find("/probe.txt") != std::string::npos;
    })) << run.text;
    for (int i = 0; i < 40; ++i) {
        WriteFile(site.watched + "/f" + std::to_string(i) + ".txt", std::string(50'000, 'x'));
    }
    ASSERT_TRUE(
        run.ReadUntil([&](const std::string&) { return site.Arrived("f39.txt", std::string(50'000, 'x')); }));
    ASSERT_TRUE(run.ReadUntil([](const std::string& shown) {
        return shown.find("Uploading: ") != std::string::npos && shown.rfind("\r\033[K") != std::string::npos;
    }));
    EXPECT_EQ(run.Stop(), 0);

    const std::regex progress(R"(\r(\d+) of (\d+) files, [0-9.]+ (B|KB|MB)/s\x1b\[K)");
    EXPECT_TRUE(std::regex_search(run.text, progress)) << run.text;
    // Each Activity line starts where the progress line was taken away, and ends before it is
    // drawn again: none is broken by the progress line.
    const std::regex line(R"(Uploading: [^\r\n]*/f(\d+)\.txt to [^\r\n]*/f\1\.txt\r\n)");
    const auto lines =
        std::distance(std::sregex_iterator(run.text.begin(), run.text.end(), line), std::sregex_iterator());
    EXPECT_GE(lines, 40) << run.text;
    // The line is gone when the program ends.
    EXPECT_EQ(run.text.find("files,", run.text.rfind("\r\033[K")), std::string::npos);
}

TEST(RunProgress, IntoAPipeOnlyTheActivityLinesGo) {
    E2eSite site(StartServer(ServerKind::Pyftpdlib));
    auto run = site.Run({"--progress"});
    ASSERT_TRUE(site.WaitUntilUploading(*run)) << run->Out() << run->Err();
    WriteFile(site.watched + "/a.txt", std::string(100'000, 'a'));
    ASSERT_TRUE(WaitUntil([&] { return site.Arrived("a.txt", std::string(100'000, 'a')); }));
    ASSERT_TRUE(run->WaitForLineWith("/a.txt"));
    run->Signal(SIGTERM);
    EXPECT_EQ(run->WaitExit(), 0);
    EXPECT_EQ(run->Out().find('\r'), std::string::npos) << run->Out();
    EXPECT_EQ(run->Out().find("files,"), std::string::npos) << run->Out();
}

}  // namespace
}  // namespace harrowdale::test
