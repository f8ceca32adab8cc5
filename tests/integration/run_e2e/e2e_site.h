#pragma once

// One watched site for end-to-end runs: an FTP server, a config folder with its account, and a
// project whose task watches a local folder (with subfolders) and uploads to one remote folder.

#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/ftp_servers.h"

namespace harrowdale::test {

enum class ServerKind { Vsftpd, Pyftpdlib };

std::string ServerName(ServerKind kind);
std::unique_ptr<FtpTestServer> StartServer(ServerKind kind, const PyftpdlibOptions& options = {});

// Content that differs in every byte position, so a shifted or cut transfer never compares equal.
std::string Content(std::size_t size, unsigned seed);
// Writes the whole file in place (truncating what was there).
void WriteFile(const std::string& path, const std::string& content);
// Writes path.part (which the task's filter skips) and renames it over path: one complete arrival.
void WriteByRename(const std::string& path, const std::string& content);

class E2eSite {
public:
    explicit E2eSite(std::unique_ptr<FtpTestServer> server);

    // Adds a task for folder (created if missing) uploading to remoteFolder.
    void AddTask(const std::string& folder, const std::string& remoteFolder);

    // harrowdale-cli run on the project, with extra options before the project.
    std::unique_ptr<CliProcess> Run(const std::vector<std::string>& options = {});
    // Writes a probe file until it arrives: after that the folder is watched and the account works.
    // folder and remoteSubfolder name another task's folder and where, below the remote folder, it uploads.
    bool WaitUntilUploading(CliProcess& run, const std::string& folder = {},
                            const std::string& remoteSubfolder = {});

    // Where a file uploaded as name (relative to the task's remote folder) lands on the server's disk.
    std::string Remote(const std::string& name) const;
    // True when the server holds exactly content under name.
    bool Arrived(const std::string& name, const std::string& content) const;

    std::unique_ptr<FtpTestServer> server;
    TempDir config;
    ScopedEnv configDir;
    TempDir local;
    std::string watched;
    std::string remoteFolder;
    std::string project;

private:
    int probes_ = 0;
};

}  // namespace harrowdale::test
