/*
 * Runs the command-line program as a child process and returns its exit status with everything it
 * printed. The input is written to a temporary file before the spawn, and the two outputs are read
 * back from files of their own after the wait, so parent and child never exchange data while both
 * run. A failure before the spawn gives a result with status -1 and empty texts.
 */
#include "support/run_cli.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

extern char** environ;

namespace harrowdale::testing {
namespace {

std::string TakeFile(const std::string& path) {
    std::string text;
    {
        // A file that cannot be opened yields an empty text, not an error.
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return text;
}

}  // namespace

CliRun RunHarrowdaleCli(const std::vector<std::string>& args) {
    return RunHarrowdaleCli(args, std::string());
}

CliRun RunHarrowdaleCli(const std::vector<std::string>& args, const std::string& input) {
    char inName[] = "/tmp/hrd-cli-in-XXXXXX";
    const int inFd = ::mkstemp(inName);
    if (inFd < 0) {
        return CliRun{};
    }
    const bool written = ::write(inFd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(inFd);
    if (!written) {
        std::remove(inName);
        return CliRun{};
    }
    char outName[] = "/tmp/hrd-cli-out-XXXXXX";
    char errName[] = "/tmp/hrd-cli-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    CliRun run;
    if (outFd < 0 || errFd < 0) {
        std::remove(inName);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inName, O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<std::string> strings{HARROWDALE_CLI_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into the elements of strings, so that vector must stay unchanged until
    // the spawn is done.
    for (auto& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (spawned == 0) {
        int status = 0;
        // A signal can interrupt the wait; only that error is worth another try.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // An exit with 3 gives 3; death by a signal gives -1, the same as a failed spawn.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::remove(inName);
    run.out = TakeFile(outName);
    run.err = TakeFile(errName);
    return run;
}

}  // namespace harrowdale::testing
