#pragma once

// harrowdale-cli as a child process: one-shot commands, and a long-running `run` whose output is
// collected as it comes so a test can wait for a line instead of sleeping.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace harrowdale::test {

struct CliResult {
    int status = -1;  // exit status; -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs harrowdale-cli to its end with the given stdin text. The environment is inherited, so the
// test's HARROWDALE_CONFIG_DIR applies.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {});

// Polls until done() holds or the deadline passes; deadlines are generous because the machine is shared.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args);
    // Kills a process that is still running, so a failed assertion leaves nothing behind.
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int signal);
    // The exit status once the process ended within the deadline (-1: ended by a signal);
    // nullopt when it is still running. Once it has ended, what it wrote last has been read too.
    std::optional<int> WaitExit(std::chrono::seconds deadline = std::chrono::seconds(60));
    bool Running();

    std::string Out() const;
    std::string Err() const;
    // Lines of stdout so far.
    std::vector<std::string> OutLines() const;
    // How many stdout lines contain text.
    std::size_t CountLinesWith(const std::string& text) const;
    bool WaitForLineWith(const std::string& text, std::size_t times = 1,
                         std::chrono::seconds deadline = std::chrono::seconds(60));

private:
    void Collect(int outFd, int errFd);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex lock_;
    std::string out_;
    std::string err_;
    std::thread reader_;
    std::atomic<bool> drained_{false};  // both pipes have reached their end
};

}  // namespace harrowdale::test
