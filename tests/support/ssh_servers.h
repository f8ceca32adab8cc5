#pragma once

// SSH for tests: OpenSSH's own sshd on 127.0.0.1 with host keys, configuration and
// authorized_keys of its own in a temporary folder; our scripted SFTP server on paramiko for the
// faults no real server shows on demand; a home folder of the test's own (so known_hosts and
// ~/.ssh/config are the test's), and an ssh-agent. Servers live as long as their objects.
//
//     test::SshTestHome home;                        // HOME and the config folder point here
//     auto server = test::SshdTestServer::Start();
//     home.Trust(*server);                           // its key in ~/.ssh/known_hosts
//     auto connection = OpenAccount(server->AccountFor(), timeouts);

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "servers/account.h"
#include "support/ftp_servers.h"
#include "support/ssh_keygen.h"

namespace harrowdale::test {

inline constexpr char kTestKeyPassphrase[] = "correct horse";

struct SshdOptions {
    // Host key types ("ed25519", "ecdsa", "rsa"), each a key of its own.
    std::vector<std::string> hostKeyTypes = {"ed25519"};
    // Failed logins before sshd hangs up ("Too many authentication failures").
    int maxAuthTries = 6;
};

class SshdTestServer {
public:
    static std::unique_ptr<SshdTestServer> Start(const SshdOptions& options = {});
    ~SshdTestServer();
    SshdTestServer(const SshdTestServer&) = delete;
    SshdTestServer& operator=(const SshdTestServer&) = delete;

    uint16_t port() const { return port_; }
    // The login folder, on disk and as the server names it (there is no chroot).
    const std::string& site() const { return site_; }
    const std::vector<GeneratedKey>& hostKeys() const { return hostKeys_; }
    // Authorized keys of the user the tests run as: one plain, one under kTestKeyPassphrase.
    const GeneratedKey& userKey() const { return userKey_; }
    const GeneratedKey& passphraseKey() const { return passphraseKey_; }
    // An SFTP account for this server with the plain key as its key file.
    Account AccountFor() const;
    // sshd's own log (-e), for failure messages and for what was offered to it.
    std::string Log() const;

private:
    SshdTestServer() = default;

    std::unique_ptr<TempDir> dir_;
    std::string site_;
    std::string logFile_;
    std::vector<GeneratedKey> hostKeys_;
    GeneratedKey userKey_;
    GeneratedKey passphraseKey_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// What the scripted server does wrong (tests/fixtures/sftp/sftp_server.py).
struct ScriptedSftpOptions {
    bool posixRename = true;        // offer posix-rename@openssh.com
    bool refuseRename = false;      // every rename is refused with "Renaming is not allowed here"
    int64_t refuseWriteAfter = -1;  // a write past this many bytes of a file: "Quota exceeded"
    int64_t dropAfter = -1;         // the connection is cut after this many bytes of a file...
    bool dropOnce = false;          // ... only the first time
    bool silentAfterLogin = false;  // the SFTP subsystem never answers
    bool silentBanner = false;      // TCP accepted, nothing ever said
    double writeDelay = 0;          // seconds each write takes
    double renameDelay = 0;         // seconds each rename takes
    std::string password = "sftp pass#1";
    bool keyboardInteractive = false;  // the password is asked for over keyboard-interactive only
    bool passwordOfferedToo = false;   // ... and "password" is offered too, refusing every password
    bool thenCode = false;             // ... and a second question follows the password
};

class ScriptedSftpServer {
public:
    static std::unique_ptr<ScriptedSftpServer> Start(const ScriptedSftpOptions& options = {});
    ~ScriptedSftpServer();
    ScriptedSftpServer(const ScriptedSftpServer&) = delete;
    ScriptedSftpServer& operator=(const ScriptedSftpServer&) = delete;

    uint16_t port() const { return port_; }
    // Its "/" on disk; the login folder is "/".
    const std::string& root() const { return root_; }
    const GeneratedKey& hostKey() const { return hostKey_; }
    // A password account for this server.
    Account AccountFor() const;
    std::string Log() const;

private:
    ScriptedSftpServer() = default;

    std::unique_ptr<TempDir> dir_;
    std::string root_;
    std::string logFile_;
    std::string password_;
    GeneratedKey hostKey_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// A home folder of the test's own: HOME and HARROWDALE_CONFIG_DIR point into it and no agent is
// reachable, until the object goes.
class SshTestHome {
public:
    SshTestHome();
    const std::string& path() const { return dir_.path(); }
    std::string SshFolder() const { return dir_.path() + "/.ssh"; }
    // Records the server's first host key in ~/.ssh/known_hosts, as ssh would.
    void Trust(uint16_t port, const GeneratedKey& hostKey);
    void Trust(const SshdTestServer& server) { Trust(server.port(), server.hostKeys().front()); }
    void Trust(const ScriptedSftpServer& server) { Trust(server.port(), server.hostKey()); }
    void AddKnownHostsLine(const std::string& line);
    void WriteSshConfig(const std::string& text);

private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv agent_;
};

// An ssh-agent of the test's own holding one key; SSH_AUTH_SOCK names it until the object goes.
class SshTestAgent {
public:
    explicit SshTestAgent(const GeneratedKey& key);
    ~SshTestAgent();
    SshTestAgent(const SshTestAgent&) = delete;
    SshTestAgent& operator=(const SshTestAgent&) = delete;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::unique_ptr<ScopedEnv> socket_;
};

// The name of the user the tests run as, whom sshd lets in.
std::string CurrentUserName();

}  // namespace harrowdale::test
