/*
 * Runs the two kinds of process the upgrade tests talk to: a Python HTTPS server that lives as
 * long as its VersionServer object, and single CLI runs whose status and output are collected.
 * Both are started by SpawnChild. Start must first read the server's two port numbers from a pipe,
 * since the URLs are built from them. From then on the object and the server share files: answers
 * are written into the served directory, and requests are parsed from a log with one JSON object
 * per line.
 */
#include "version_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

namespace harrowdale::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// stdout_fd and stderr_fd replace the child's; the child dies with the test process.
pid_t SpawnChild(const std::vector<std::string>& argv, int stdout_fd, int stderr_fd) {
    // The pointers refer into argv, which outlives the call. The list is finished before fork, so
    // the child need not allocate memory, which could deadlock if another thread held the
    // allocator's lock.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        Fail("fork failed: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never come. A
        // changed parent id reveals that case.
        if (getppid() != parent) {
            _exit(127);
        }
        // The copies made by dup2 stay open across execv, while the close-on-exec originals
        // vanish.
        dup2(stdout_fd, STDOUT_FILENO);
        dup2(stderr_fd, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
        }
        execv(args[0], args.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    return pid;
}

int OpenForWriting(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// Unescapes the few JSON string escapes Python's json.dumps writes for header text.
std::string JsonString(const std::string& quoted) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            ++i;
            // The index already stands on the escaped character, so an escaped backslash followed
            // by n yields a backslash and an n, not a line break.
            out.push_back(quoted[i] == 'n' ? '\n' : quoted[i] == 't' ? '\t' : quoted[i]);
        } else {
            out.push_back(quoted[i]);
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<VersionServer> VersionServer::Start() {
    std::unique_ptr<VersionServer> server(new VersionServer);
    server->dir_ = std::make_unique<TempDir>();
    server->root_ = server->dir_->path() + "/answers";
    server->log_file_ = server->dir_->path() + "/server.log";
    server->request_log_ = server->dir_->path() + "/requests.jsonl";
    std::filesystem::create_directories(server->root_);
    const auto& certificate = SelfSignedCertificate();

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        Fail("pipe failed");
    }
    const int log_fd = OpenForWriting(server->log_file_);
    server->pid_ =
        SpawnChild({"/usr/bin/python3", std::string(HARROWDALE_FIXTURES_DIR) + "/upgrade/version_server.py",
                    "--cert", certificate.certFile, "--key", certificate.keyFile, "--root", server->root_,
                    "--log", server->request_log_},
                   pipe_fds[1], log_fd);
    // The parent's copy of the write end must go, or a server that dies early would never show as
    // end of file below.
    close(pipe_fds[1]);
    close(log_fd);

    std::string announced;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && announced.find('\n') == std::string::npos) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop check its 30 second deadline even if nothing
        // is printed.
        if (poll(&p, 1, 200) > 0) {
            char buffer[256];
            const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            announced.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(pipe_fds[0]);
    std::smatch match;
    if (!std::regex_search(announced, match, std::regex(R"(PORT (\d+) SILENT (\d+))"))) {
        // The pid is already stored, so the exception destroys the object and its destructor ends
        // the child.
        Fail("the version server did not start:\n" + server->Log());
    }
    server->port_ = static_cast<uint16_t>(std::stoi(match[1]));
    server->silent_port_ = static_cast<uint16_t>(std::stoi(match[2]));
    return server;
}

VersionServer::~VersionServer() {
    // This runs before the members are destroyed, so the server is gone before its directory
    // object is.
    KillAndReap(pid_);
}

std::string VersionServer::Url(const std::string& path_and_query) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path_and_query;
}

std::string VersionServer::SilentUrl() const {
    return "https://127.0.0.1:" + std::to_string(silent_port_) + "/version.php?app=harrowdale";
}

void VersionServer::SetAnswer(const std::string& name, const std::string& bytes) const {
    WriteLocalFile(root_ + "/" + name, bytes);
}

std::vector<VersionServer::Request> VersionServer::Requests() const {
    std::vector<Request> requests;
    const std::string text = ReadLocalFile(request_log_);
    // The inner group steps over backslash pairs, so an escaped quote does not end the string
    // early.
    const std::regex path_re(R"re("path": "((?:[^"\\]|\\.)*)")re");
    const std::regex header_re(R"re(\["((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\])re");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break is still read; start then lands past the end and the
        // loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::smatch match;
        if (!std::regex_search(line, match, path_re)) {
            continue;
        }
        Request request;
        request.path = JsonString(match[1]);
        for (auto it = std::sregex_iterator(line.begin(), line.end(), header_re);
             it != std::sregex_iterator(); ++it) {
            // Order and repeated names are kept, which the test that counts headers depends on.
            request.headers.emplace_back(JsonString((*it)[1]), JsonString((*it)[2]));
        }
        requests.push_back(std::move(request));
    }
    return requests;
}

std::string VersionServer::Log() const {
    return ReadLocalFile(log_file_);
}

CliRun RunCli(const std::vector<std::string>& args) {
    // Output goes to files because nothing reads it while the child runs; a full pipe would block
    // a talkative child until the deadline.
    TempDir dir;
    const std::string out_path = dir.path() + "/out";
    const std::string err_path = dir.path() + "/err";
    const int out_fd = OpenForWriting(out_path);
    const int err_fd = OpenForWriting(err_path);
    std::vector<std::string> argv = {HARROWDALE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = SpawnChild(argv, out_fd, err_fd);
    close(out_fd);
    close(err_fd);

    CliRun run;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Death by a signal has no exit status and is reported as -1.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() > deadline) {
            // After 120 seconds the child is killed and run.status keeps its initial value, but
            // the output written so far is still returned.
            KillAndReap(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.out = ReadLocalFile(out_path);
    run.err = ReadLocalFile(err_path);
    return run;
}

}  // namespace harrowdale::test
