#pragma once

// What the catch-up tests share: a settings store with the test server's account, a watched
// folder, a private state folder for the records, and a project file naming the tasks.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "project/task.h"
#include "session/project_session.h"
#include "support/ftp_servers.h"

namespace harrowdale::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));

struct CatchUpWorld {
    CatchUpWorld();

    // Starts pyftpdlib (or vsftpd) and stores its login as the account "Site".
    void StartServer(bool vsftpd = false, const PyftpdlibOptions& options = {});
    // The folder below which the server lets us write: "/" or "/pub/".
    std::string Writable() const;
    Task MakeTask(const std::string& folder, bool subfolders, const std::string& remote = "/site") const;
    void WriteProject(const std::vector<Task>& tasks) const;
    // A file below the watched folder, its folders made as needed.
    void Write(const std::string& name, const std::string& content) const;
    // Sets the file's modification time to `seconds` after the epoch.
    void SetTime(const std::string& name, long seconds) const;
    std::string Local(const std::string& name) const { return watched + "/" + name; }
    // Where the server keeps what was uploaded as `remote`.
    std::string Arrived(const std::string& remote) const { return server->LocalPath(remote); }
    // The local paths of the session's waiting jobs, sorted.
    static std::vector<std::string> Pending(ProjectSession& session);
    // The record files in the state folder.
    std::vector<std::string> RecordFiles() const;

    TempDir config;
    TempDir state;
    TempDir files;
    ScopedEnv stateHome;
    std::string watched;
    std::string project;
    SettingsStore store;
    ProjectSessionOptions options;
    std::unique_ptr<FtpTestServer> server;
};

}  // namespace harrowdale::test
