/*
 * Starts the CLI as a child process with its standard streams on pipes, and gathers its output and
 * exit status. RunCli does all of this on the calling thread and returns when the child has ended,
 * while CliProcess drains the pipes on a reader thread so the test can go on meanwhile. That
 * thread appends to out_ and err_ under lock_ and sets drained_ last. status_ has no lock, so
 * Running, Signal and WaitExit belong on one thread.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace harrowdale::test {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe; -1 marks an end already closed or handed over, so the destructor
// closes only what is left. With O_CLOEXEC a child keeps just the copies that dup2 puts on 0, 1
// and 2.
struct Pipe {
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (fds[0] >= 0) {
            ::close(fds[0]);
            fds[0] = -1;
        }
    }
    void CloseWrite() {
        if (fds[1] >= 0) {
            ::close(fds[1]);
            fds[1] = -1;
        }
    }
    int TakeRead() {
        int fd = fds[0];
        fds[0] = -1;
        return fd;
    }
    int fds[2] = {-1, -1};
};

pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // The child starts with default signal handling whatever the test runner blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag posix_spawn ignores the empty mask set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> strings{HARROWDALE_CLI_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    // The pointers are taken only once strings is complete, because growing that vector could move
    // the characters they point to.
    std::vector<char*> argv;
    for (auto& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start ") + HARROWDALE_CLI_PATH);
    }
    return pid;
}

// Reads both descriptors until both reach their end, handing every piece to sink(index, bytes).
template <class Sink>
void Drain(int outFd, int errFd, Sink sink) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a pipe whose writer is gone may report
            // only POLLHUP, and the read returning 0 is what ends it.
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so the loop goes on with the other pipe
                    // alone.
                    fds[i].fd = -1;
                    --open;
                } else {
                    sink(i, std::string(buffer, static_cast<std::size_t>(n)));
                }
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
}

int DecodeStatus(int status) {
    // An exit with code 3 gives 3; a death by SIGKILL gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto until = Clock::now() + deadline;
    // The condition comes before the clock, so even a zero deadline gets one try. A slow done() is
    // not cut short and can overrun the deadline.
    while (!done()) {
        if (Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& input) {
    Pipe in, out, err;
    const pid_t pid = Spawn(args, in.fds[0], out.fds[1], err.fds[1]);
    in.CloseRead();
    // While the parent holds a write end open the pipe never reaches its end, and Drain would wait
    // forever.
    out.CloseWrite();
    err.CloseWrite();
    // Small inputs only: they fit the pipe's buffer.
    (void)!::write(in.fds[1], input.data(), input.size());
    in.CloseWrite();
    CliResult result;
    Drain(out.TakeRead(), err.TakeRead(),
          [&](int index, const std::string& bytes) { (index == 0 ? result.out : result.err) += bytes; });
    // Reaped only after draining: a child blocked on a full output pipe would never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = DecodeStatus(status);
    return result;
}

CliProcess::CliProcess(const std::vector<std::string>& args) {
    Pipe in, out, err;
    pid_ = Spawn(args, in.fds[0], out.fds[1], err.fds[1]);
    // The stdin pipe is left to its destructor, so once the constructor returns the child reads
    // end of file.
    out.CloseWrite();
    err.CloseWrite();
    const int outFd = out.TakeRead();
    const int errFd = err.TakeRead();
    // Started in the body, when lock_, the strings and drained_ are already constructed.
    reader_ = std::thread([this, outFd, errFd] { Collect(outFd, errFd); });
}

CliProcess::~CliProcess() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        WaitExit();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void CliProcess::Collect(int outFd, int errFd) {
    Drain(outFd, errFd, [this](int index, const std::string& bytes) {
        std::lock_guard guard(lock_);
        (index == 0 ? out_ : err_) += bytes;
    });
    drained_.store(true);
}

void CliProcess::Signal(int signal) {
    // Once the child is reaped its pid may belong to another process, so nothing is sent.
    if (!status_) {
        ::kill(pid_, signal);
    }
}

bool CliProcess::Running() {
    if (status_) {
        return false;
    }
    int status = 0;
    // waitpid gives 0 while the child runs and reaps it once it has ended. That works only once,
    // so the status is kept for later calls.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = DecodeStatus(status);
        return false;
    }
    return true;
}

std::optional<int> CliProcess::WaitExit(std::chrono::seconds deadline) {
    WaitUntil([this] { return !Running(); }, deadline);
    if (status_) {
        // The last words of a process that just ended may still be in its pipes.
        WaitUntil([this] { return drained_.load(); }, std::chrono::seconds(10));
    }
    return status_;
}

std::string CliProcess::Out() const {
    std::lock_guard guard(lock_);
    return out_;
}

std::string CliProcess::Err() const {
    std::lock_guard guard(lock_);
    return err_;
}

std::vector<std::string> CliProcess::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Out());
    // An unfinished last line counts as a line too, so a caller may see it cut short.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::size_t CliProcess::CountLinesWith(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& line : OutLines()) {
        if (line.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

bool CliProcess::WaitForLineWith(const std::string& text, std::size_t times, std::chrono::seconds deadline) {
    // Counts from the start of the output, not from this call: with times 2, one earlier match
    // leaves one to wait for.
    return WaitUntil([&] { return CountLinesWith(text) >= times; }, deadline);
}

}  // namespace harrowdale::test
