#pragma once

// A local HTTPS version endpoint (tests/fixtures/upgrade/version_server.py) with the test
// certificate, and a way to run harrowdale-cli and keep what it printed.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ftp_servers.h"

namespace harrowdale::test {

class VersionServer {
public:
    // Throws std::runtime_error with the server's log when it does not come up.
    static std::unique_ptr<VersionServer> Start();
    ~VersionServer();
    VersionServer(const VersionServer&) = delete;
    VersionServer& operator=(const VersionServer&) = delete;

    // "https://127.0.0.1:<port>" + path_and_query.
    std::string Url(const std::string& path_and_query) const;
    // An address on a port that accepts connections and never says anything.
    std::string SilentUrl() const;
    uint16_t port() const { return port_; }

    // Makes "/answer/<name>" answer with exactly these bytes.
    void SetAnswer(const std::string& name, const std::string& bytes) const;

    struct Request {
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    };
    // Every request received so far.
    std::vector<Request> Requests() const;
    std::string Log() const;

private:
    VersionServer() = default;

    std::unique_ptr<TempDir> dir_;
    std::string root_;
    std::string log_file_;
    std::string request_log_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    uint16_t silent_port_ = 0;
};

struct CliRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs harrowdale-cli with the test process's environment; kills it if it runs past a generous
// deadline so a hang fails the test instead of stalling the suite.
CliRun RunCli(const std::vector<std::string>& args);

}  // namespace harrowdale::test
