#pragma once

// One SSH connection on libssh: the handshake, the server's host key, the login, and the one
// channel SFTP runs on. Every wait is bounded: libssh's own by the session's time-out, ours by
// the time-outs given to each call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection/internet_error.h"
#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "sftp/known_hosts.h"

struct ssh_session_struct;
struct ssh_channel_struct;

namespace harrowdale {

struct SshLibrary;

// How to log in, tried in the order OpenSSH tries them.
struct SshCredentials {
    std::string username;
    // The agent at SSH_AUTH_SOCK, when it is set.
    bool useAgent = true;
    // Keys to offer: the account's key file (whose passphrase failure is reported), else the
    // ones the user's ssh configuration names or the usual ones in ~/.ssh (tried quietly).
    std::string keyFile;
    std::string keyPassphrase;
    std::vector<std::string> otherKeys;
    // Over "password" or "keyboard-interactive", whichever the server offers.
    std::string password;
};

class SshSession {
public:
    // Connects to host:port and completes the SSH handshake, nothing more: no key or password has
    // been offered yet. `hostKeyTypes` go first in the key types asked for, so a server with
    // several keys shows the one on record.
    static Expected<std::unique_ptr<SshSession>, InternetError> Connect(
        const std::string& host, uint16_t port, const std::vector<std::string>& hostKeyTypes,
        const ConnectionTimeouts& timeouts);
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // The key the server proved it holds during the handshake.
    Expected<HostKey, InternetError> ServerHostKey();
    // Logs in; a refusal names what the server offered, as ssh does ("Permission denied
    // (publickey,password)"), or the step that failed on our side (a key file's passphrase).
    Expected<void, InternetError> Authenticate(const SshCredentials& credentials);
    // Opens a session channel and starts the "sftp" subsystem on it.
    Expected<void, InternetError> StartSftp();

    // Hands all of `bytes` to the channel; fails when the server takes none of it for `stall`.
    Expected<void, InternetError> Send(std::string_view bytes, std::chrono::milliseconds stall);
    // Waits up to `timeout` for bytes and reads what is there (at least one, at most `size`).
    Expected<std::size_t, InternetError> Receive(char* buffer, std::size_t size,
                                                 std::chrono::milliseconds timeout,
                                                 const std::string& awaited);
    // False once the connection or the channel has closed or failed.
    bool Open() const;
    // Whether bytes are waiting on the channel, without waiting.
    bool HasInput();

private:
    SshSession(const SshLibrary* ssh, ssh_session_struct* session, std::string host);
    InternetError LibraryError(InternetErrorKind kind, uint32_t code, const std::string& step) const;

    const SshLibrary* ssh_;
    ssh_session_struct* session_;
    ssh_channel_struct* channel_ = nullptr;
    std::string host_;
    bool broken_ = false;
};

}  // namespace harrowdale
