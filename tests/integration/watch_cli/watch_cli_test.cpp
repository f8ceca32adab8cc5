/*
 * Runs the command-line watch as a real child process and checks the lines it prints and the
 * status it exits with. WatchProcess starts the program with its output on a pipe and hands that
 * output out line by line. The child is collected once, by Stop or Wait, or else killed by the
 * destructor. One test changes files in a watched folder and compares the lines; the other passes
 * arguments that must be refused and compares exit statuses.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;

// harrowdale-cli watch as a child process whose output we read line by line.
class WatchProcess {
public:
    explicit WatchProcess(const std::vector<std::string>& args) {
        int out[2];
        // Both pipe ends close on exec, but the copy dup2 makes on descriptor 1 does not, so the
        // program keeps its output and nothing else of the pipe.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv{const_cast<char*>(HARROWDALE_CLI_PATH), const_cast<char*>("watch")};
            for (const auto& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            // execv needs a null pointer at the end. If it fails, the child exits with 127, which
            // no test here expects.
            argv.push_back(nullptr);
            ::execv(HARROWDALE_CLI_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its write end, so reading reports the end of output once the child
        // is gone.
        fd_ = out[0];
    }
    ~WatchProcess() {
        // Stop and Wait set pid_ to -1 after collecting the child. Without this test, kill(-1)
        // would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fd_);
    }
    // The next complete line, or "" after the deadline or at the end of output.
    std::string ReadLine(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // One read may bring several lines: of "a\nb\n" this returns "a" and keeps "b\n" for
            // the next call.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {};
            }
            pollfd p{fd_, POLLIN, 0};
            // A time-out or an interrupted poll goes round again, where the time left is worked
            // out afresh.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) {
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    int Stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A child killed by the signal gives -1, so a 0 proves that it ended by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

TEST(WatchCliWatcherTest, PrintsEachChangeAndEndsCleanlyOnSignal) {
    for (int signal : {SIGINT, SIGTERM}) {
        test::TempDir dir;
        ::mkdir((dir.path() + "/sub").c_str(), 0755);
        WatchProcess watch({dir.path(), "--subfolders"});
        // The watch is set some time after start; touch probes until the first one is seen.
        std::string first;
        // Up to 200 rounds of 100 ms, about 20 seconds; each probe has a new name and so counts as
        // an addition.
        for (int i = 0; i < 200 && first.empty(); ++i) {
            test::WriteLocalFile(dir.path() + "/probe" + std::to_string(i), "x");
            first = watch.ReadLine(100ms);
        }
        ASSERT_EQ(first.rfind("Added\tprobe", 0), 0u) << first;
        const std::string ready = "Added\tsub/ready.html";
        test::WriteLocalFile(dir.path() + "/sub/ready.html", "x");
        // Lines of further probes may still come first and are skipped; an empty line means
        // time-out or end and stops the loop.
        for (std::string line = watch.ReadLine(20s); line != ready; line = watch.ReadLine(20s)) {
            ASSERT_FALSE(line.empty()) << "no line for sub/ready.html";
        }
        ASSERT_EQ(::rename((dir.path() + "/sub/ready.html").c_str(), (dir.path() + "/sub/done.html").c_str()),
                  0);
        EXPECT_EQ(watch.ReadLine(20s), "RenamedNewName\tsub/ready.html\tsub/done.html");
        // A name cannot print a change, or a field, of its own.
        test::WriteLocalFile(dir.path() + "/a\nAdded\tforged.html", "x");
        EXPECT_EQ(watch.ReadLine(20s), "Added\ta\\nAdded\\tforged.html");
        EXPECT_EQ(watch.Stop(signal), 0) << "signal " << signal;
    }
}

TEST(WatchCliWatcherTest, RefusesWhatCannotBeWatched) {
    test::TempDir dir;
    test::WriteLocalFile(dir.path() + "/file", "x");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Status 1 stands for wrong arguments, 2 for a path that is absent or is no folder.
    for (const Case& c : std::vector<Case>{{{}, 1},
                                           {{dir.path(), "--deep"}, 1},
                                           {{dir.path(), dir.path()}, 1},
                                           {{dir.path() + "/absent"}, 2},
                                           {{dir.path() + "/file"}, 2}}) {
        WatchProcess watch(c.args);
        EXPECT_EQ(watch.Wait(), c.status) << (c.args.empty() ? "" : c.args[0]);
    }
}

}  // namespace
}  // namespace harrowdale
