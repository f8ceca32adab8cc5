#pragma once

// Our own FTP/FTPS client: one control connection, explicit commands, exact replies.
// Every call blocks the calling thread, but never longer than the time-outs allow.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connection/internet_error.h"
#include "connection/remote_connection.h"
#include "ftp/ftp_listing.h"  // RemoteEntry
#include "platform/expected.h"

namespace harrowdale {

enum class FtpTls : uint32_t {
    None = 0,      // plain FTP
    Explicit = 1,  // AUTH TLS on the control connection, required
    Implicit = 2,  // TLS from the first byte
};

// The FTP client's time-outs are the ones every protocol has.
using FtpTimeouts = ConnectionTimeouts;

struct FtpLogin {
    std::string server;
    uint16_t port = 0;  // 0: the default port (21, or 990 for implicit FTPS)
    std::string username;
    std::string password;
    bool passive = false;
    FtpTls tls = FtpTls::None;
    bool verifyCertificate = true;
};

class FtpConnection final : public RemoteConnection {
public:
    // Connects, logs in and sets binary mode. A refused login is InternetError::LoginRefused.
    static Expected<std::unique_ptr<FtpConnection>, InternetError> Open(const FtpLogin& login,
                                                                        const FtpTimeouts& timeouts = {});
    // Says QUIT (briefly) and closes.
    ~FtpConnection() override;

    // The server's answer to PWD, or, after an absolute directory was entered, that directory
    // without asking again.
    Expected<std::string, InternetError> CurrentDirectory() override;
    Expected<void, InternetError> SetCurrentDirectory(const std::string& path) override;
    Expected<void, InternetError> CreateDirectory(const std::string& path) override;
    Expected<void, InternetError> RemoveDirectory(const std::string& path) override;
    // RNFR, then RNTO. Both paths absolute, or relative to the current directory.
    Expected<void, RenameError> Rename(const std::string& from, const std::string& to) override;
    // DELE of one file.
    Expected<void, InternetError> DeleteFile(const std::string& path) override;
    // SITE CHMOD, at the final name: many servers give a renamed file a mode of their own.
    Expected<void, InternetError> SetMode(const std::string& path, uint32_t mode, ModeMoment moment) override;
    // Binary upload of a local file to a remote path (absolute, or relative to the current directory).
    // sentBytes, when given, is set to 0 and then to the bytes handed to the connection so far, for a
    // watcher on another thread.
    Expected<void, InternetError> PutFile(const std::string& localPath, const std::string& remotePath,
                                          std::atomic<uint64_t>* sentBytes = nullptr) override;
    // The current directory's entries, without "." and "..".
    Expected<std::vector<RemoteEntry>, InternetError> List() override;
    // Over TLS, once EPSV has worked: the next upload's EPSV goes out now, with the commands
    // before it (the rename of the file before), and the upload finds its port already named.
    bool OpensAhead() const override;
    void OpenAhead(const std::string& remotePath) override;
    void DropAhead() override;
    // False when the server has closed the connection or said something unasked (such as "421
    // idle time-out"): the connection cannot carry another command. Does not wait.
    bool StillOpen() const override;
    // The whole text of the server's last reply, multi-line replies kept with "\n" between their
    // lines (no line break at the end). Never holds a command we sent.
    const std::string& LastResponse() const override;

private:
    struct Impl;
    explicit FtpConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace harrowdale
