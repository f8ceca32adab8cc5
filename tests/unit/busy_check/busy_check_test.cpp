#include "platform/busy_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;

// Another process that holds the file the way the shell command says, until it is destroyed.
// The command prints "ready" once the file is held, so the test never guesses with a sleep.
class OtherProcess {
public:
    OtherProcess(const std::string& command, const std::string& path) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Five bytes for "ready" and one zero that stays untouched, so the text is terminated even
        // after a short read.
        char text[6] = {};
        std::size_t got = 0;
        // A pipe may hand the word over in pieces. If the command fails, the child's exit closes
        // the last write end, read returns 0, and the comparison below reports it instead of the
        // test hanging.
        while (got < 5) {
            const ssize_t n = ::read(fds[0], text + got, 5 - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        EXPECT_EQ(std::string(text), "ready") << command;
    }
    ~OtherProcess() { End(); }
    // Waiting after the kill matters: once waitpid returns, the kernel has closed the child's
    // descriptors and mappings. Setting pid_ to -1 makes the destructor's later call do nothing.
    void End() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

class BusyCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.path() + "/page.html";
        test::WriteLocalFile(file, "<p>hello</p>");
    }
    test::TempDir dir;
    std::string file;
};

TEST_F(BusyCheckTest, BusyExactlyWhileAnotherProcessHasTheFileOpenForWriting) {
    struct Case {
        const char* what;
        std::string command;
        bool busy;
    };
    // With exec, sleep takes over the shell's process id and inherits descriptor 3, so killing
    // that one process releases the file. A sleep started as a child would outlive the shell and
    // keep the file open.
    const std::string sleepForever = "; echo ready; exec sleep 60";
    const std::vector<Case> cases = {
        {"open for appending", "exec 3>>\"$1\"" + sleepForever, true},
        {"open for reading and writing", "exec 3<>\"$1\"" + sleepForever, true},
        {"open for reading only", "exec 3<\"$1\"" + sleepForever, false},
        {"writable shared mapping, descriptor closed",
         "exec python3 -c 'import mmap,sys,time; f=open(sys.argv[1],\"r+b\"); m=mmap.mmap(f.fileno(),0); "
         "f.close(); print(\"ready\", flush=True); time.sleep(60)' \"$1\"",
         true},
    };
    BusyCheck check;
    for (const Case& c : cases) {
        OtherProcess other(c.command, file);
        EXPECT_EQ(check.IsBusy(file), c.busy) << c.what;
        other.End();
        EXPECT_FALSE(check.IsBusy(file)) << c.what << ", after the other process ended";
    }
}

TEST_F(BusyCheckTest, MissingFileIsNotBusy) {
    BusyCheck check;
    EXPECT_FALSE(check.IsBusy(dir.path() + "/nothing-here.html"));
}

// A FIFO is never opened to be looked at: a writer waiting for its reader would take the look for
// one (and a device may act on being opened). It is not busy; the upload skips it.
TEST_F(BusyCheckTest, AFifoIsNotOpenedToBeLookedAt) {
    const std::string fifo = dir.path() + "/pipe.html";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    OtherProcess writer("echo ready; exec 3>\"$1\"; : > \"$1.opened\"; exec sleep 60", fifo);
    std::this_thread::sleep_for(200ms);  // the writer is waiting in its open by then
    BusyCheck check;
    EXPECT_FALSE(check.IsBusy(fifo));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(fifo + ".opened"));
    writer.End();
}

TEST_F(BusyCheckTest, WithoutLeasesTheFileMustStayUnchangedForTheQuietPeriod) {
    BusyCheck check(300ms, false);
    EXPECT_TRUE(check.IsBusy(file)) << "first sight starts the quiet period";
    std::this_thread::sleep_for(150ms);
    // The new text is longer, 20 bytes instead of 12, so the change shows in the size as well as
    // in the time.
    test::WriteLocalFile(file, "<p>hello, longer</p>");
    EXPECT_TRUE(check.IsBusy(file)) << "a change starts the period again";
    const auto changed = std::chrono::steady_clock::now();
    while (check.IsBusy(file)) {
        // The limit turns an answer that stays busy into a failure instead of an endless loop.
        ASSERT_LT(std::chrono::steady_clock::now() - changed, 10s);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 300ms);
    EXPECT_TRUE(check.IsBusy(file)) << "the next pass asks afresh";
}

TEST_F(BusyCheckTest, SigioCannotEndTheProcess) {
    BusyCheck check;
    // A null new action makes sigaction only report the current one. It is read while check
    // exists; SIGIO's default action on Linux would end the process.
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGIO, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

}  // namespace
}  // namespace harrowdale
