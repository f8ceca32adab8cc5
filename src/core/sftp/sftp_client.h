#pragma once

// Our SFTP client: SFTP version 3 spoken over one libssh channel, so that writes are pipelined
// (a large file is not bound by the round trip) and a file replaces another in one step where
// the server offers posix-rename@openssh.com. Every call blocks the calling thread, but never
// longer than the time-outs allow.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "sftp/ssh_session.h"

namespace harrowdale {

struct SftpLogin {
    // Where to connect, and the name the host's key is recorded under.
    std::string host;
    uint16_t port = 22;
    SshCredentials credentials;
};

class SftpConnection final : public RemoteConnection {
public:
    // Connects, checks the server's host key against the known hosts, logs in and starts SFTP.
    // A key not on record is InternetErrorKind::HostKeyUnknown and a different one HostKeyChanged;
    // in both cases nothing was offered to the server, neither key nor password.
    static Expected<std::unique_ptr<SftpConnection>, InternetError> Open(
        const SftpLogin& login, const ConnectionTimeouts& timeouts = {});
    // Closes and removes a part file opened ahead and never used.
    ~SftpConnection() override;

    // The folder the server put us in, then wherever SetCurrentDirectory went. SFTP has no
    // current folder of its own: relative paths are made absolute from this one.
    Expected<std::string, InternetError> CurrentDirectory() override;
    Expected<void, InternetError> SetCurrentDirectory(const std::string& path) override;
    Expected<void, InternetError> CreateDirectory(const std::string& path) override;
    Expected<void, InternetError> RemoveDirectory(const std::string& path) override;
    // Replaces a file under the new name: posix-rename@openssh.com where the server offers it,
    // else the old file is moved aside for the moment the rename takes, and put back if the
    // rename fails.
    Expected<void, RenameError> Rename(const std::string& from, const std::string& to) override;
    Expected<void, InternetError> DeleteFile(const std::string& path) override;
    // SETSTAT on the part file before its rename (a rename keeps the mode), so the final name never
    // appears with another one; in place and on folders, at once.
    Expected<void, InternetError> SetMode(const std::string& path, uint32_t mode, ModeMoment moment) override;
    Expected<void, InternetError> PutFile(const std::string& localPath, const std::string& remotePath,
                                          std::atomic<uint64_t>* sentBytes = nullptr) override;
    Expected<std::vector<RemoteEntry>, InternetError> List() override;
    bool OpensAhead() const override;
    void OpenAhead(const std::string& remotePath) override;
    void DropAhead() override;
    bool StillOpen() const override;
    // The server's own message in its last status reply ("Permission denied").
    const std::string& LastResponse() const override;
    std::string TakeNotice() override;

    // Whether a rename replaces its target in one step on this server.
    bool AtomicRename() const;

private:
    struct Impl;
    explicit SftpConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace harrowdale
