#pragma once

// Real FTP servers for tests: pyftpdlib and vsftpd on 127.0.0.1, each on a free port with its own
// temporary root folder. A server lives as long as its object; the destructor kills and reaps it,
// so a failing assertion never leaves one behind (and the child dies with the test process too).
//
// Typical use:
//     auto server = test::FtpTestServer::StartPyftpdlib({.tls = test::ServerTls::Explicit});
//     test::TrustTestCertificate trust;          // SSL_CERT_FILE names the server's certificate
//     auto connection = FtpConnection::Open(server->Login());
//     ... ReadLocalFile(server->LocalPath("/file.txt")) ...
//
// Start* throw std::runtime_error (with the server's log) when the server cannot start: the
// test fails with the reason instead of hanging.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "servers/account.h"

namespace harrowdale::test {

// A folder under $TMPDIR (or /tmp) removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable and restores the old value when it goes.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A self-signed certificate for "localhost" and 127.0.0.1, made once per test process with the
// openssl command.
struct TestCertificate {
    std::string certFile;
    std::string keyFile;
};
const TestCertificate& SelfSignedCertificate();

// Makes OpenSSL's default verify paths trust the test certificate (and nothing else) while alive.
class TrustTestCertificate {
public:
    TrustTestCertificate();

private:
    ScopedEnv certFile_;
};

enum class ServerTls { None, Explicit, Implicit };

struct PyftpdlibOptions {
    ServerTls tls = ServerTls::None;
    bool stor552 = false;           // every STOR answered with 552
    bool dropDataOnce = false;      // the first upload's data connection is reset mid-transfer
    bool dropDataAlways = false;    // every upload's data connection is reset mid-transfer
    bool silentGreeting = false;    // connections are accepted but never greeted
    bool silentAfterLogin = false;  // the login (and TYPE, TLS set-up) answered, nothing after
    bool refuseMkd = false;         // every MKD answered with 550
    bool mkdLostRace = false;       // every MKD makes its folder, then answers 550 (another client won)
    bool pasvOnly = false;          // EPSV refused; PASV replies name 203.0.113.9, not this host
    bool slowData = false;          // uploads read at 64 KiB/s (plain FTP only)
    bool greeting421 = false;       // every connection greeted with 421 and closed
    bool authTlsExtra = false;      // "230" sent in the same packet as AUTH TLS's "234"
    bool noCloseNotify = false;     // TLS data connections end without close_notify
    bool slashNames = false;        // every listing ends with an entry named "../escape/passwd"
    bool silentAfter150 = false;    // LIST, MLSD and STOR answered 150, then nothing at all
    bool active425 = false;         // PORT/EPRT never connected; transfers get 150, then 425
    bool abortUpload426 = false;    // an upload's data connection reset after its first bytes, 426
    bool abortUpload552 = false;    // the same with 552
    bool fullMidway = false;        // 552 after an upload's first bytes; the data left unread, open
    bool fullHangup = false;        // the same, and the control connection closed right after the 552
    bool closeAfterUpload = false;  // the control connection closed after the first complete upload
    bool refusePwd = false;         // every PWD answered with 550
    bool refuseList = false;        // every LIST and MLSD answered with 550
    bool refuseRename = false;      // RNFR and RNTO answered with 502
    bool refuseRenameOver = false;  // RNTO onto a name that exists answered with 550
    bool slowRename = false;        // an RNTO of anything but a part file carried out a second late
    bool losePartOnce = false;  // the first complete part file is deleted at once, as another client would
    bool slowLogin = false;     // every PASS answered a second late
    bool slowDele = false;      // every DELE answered a second late, its file deleted then
    bool noResumption = false;  // (TLS) no session is resumed: data connections are full handshakes
    bool untrustedDataCert =
        false;              // (TLS) data connections show a certificate nobody trusts, resume nothing
    bool epsvOnce = false;  // the first EPSV of a connection answered, every later one 425
    int storReply = 0;      // the first storReplyCount STORs (0: every one) get this reply code
    int storReplyCount = 0;
    std::string storReplyName = {};  // only STORs of files of this name (any folder) get storReply
    int rntoReply = 0;               // the same for RNTO
    int rntoReplyCount = 0;
    std::string loginFolder = {};      // where a login starts, made when missing; empty: "/"
    int maxConnectionsPerAddress = 0;  // further connections greeted with 421 and closed; 0: any number
};

struct VsftpdOptions {
    // Explicit and Implicit run with require_ssl_reuse=YES: data connections must resume the
    // control connection's TLS session.
    ServerTls tls = ServerTls::None;
    bool refuseRename = false;  // RNFR and RNTO denied (550 Permission denied)
    int maxRate = 0;            // bytes per second of each transfer; 0: no limit
    int maxPerAddress = 0;      // max_per_ip: further connections from one address refused; 0: any
};

class FtpTestServer {
public:
    static std::unique_ptr<FtpTestServer> StartPyftpdlib(const PyftpdlibOptions& options = {});
    static std::unique_ptr<FtpTestServer> StartVsftpd(const VsftpdOptions& options = {});
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Kills the server and waits for it; the root folder stays until the object goes.
    void Stop();
    // Starts the server again on the same port, root and options, as a server back from an outage.
    // Throws (with the server's log) when it cannot.
    void Restart();

    uint16_t port() const { return port_; }
    ServerTls tls() const { return tls_; }
    // The writable remote folder: "/" on pyftpdlib, "/pub" on vsftpd (anonymous uploads).
    const std::string& writableDir() const { return writableDir_; }
    // Where a remote absolute path lives on this machine's disk.
    std::string LocalPath(const std::string& remotePath) const;
    // A login for the user who may write: passive, TLS as the server speaks it, verification on.
    FtpLogin Login() const;
    // A user who may only read and list (pyftpdlib only; writes give 550).
    FtpLogin ReadOnlyLogin() const;
    // The server's own log, for failure messages.
    std::string Log() const;

private:
    FtpTestServer() = default;

    std::unique_ptr<TempDir> dir_;
    std::string root_;  // on disk, the FTP "/"
    std::string writableDir_ = "/";
    std::string logFile_;
    std::string user_;
    std::string password_;
    std::string readOnlyUser_;
    std::string readOnlyPassword_;
    ServerTls tls_ = ServerTls::None;
    std::vector<std::string> argv_;  // how it was started, for Restart
    bool announcesPort_ = false;     // pyftpdlib prints its port; vsftpd's is in its configuration
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Starts argv[0] (a whole path) as a child in its own process group that dies with the test
// process; stdout goes to stdoutFd, or with stderr to logFile when stdoutFd is -1. Throws when it
// cannot fork.
pid_t SpawnTestProcess(const std::vector<std::string>& argv, int stdoutFd, const std::string& logFile);
// Kills the child's process group and the child, and waits for it.
void KillAndReap(pid_t pid);
// Whether the child has ended (it is reaped if so).
bool Exited(pid_t pid);

// Whether something accepts connections on 127.0.0.1:port.
bool PortAccepts(uint16_t port);
// Whether a TCP connection to or from `port` on this machine is established.
bool ConnectedTo(uint16_t port);
// A port on 127.0.0.1 that was free a moment ago.
uint16_t FreePort();
// Reads "PORT <n>\n" from a fixture script's stdout; 0 when the child dies or time runs out.
uint16_t ReadAnnouncedPort(int fd, pid_t pid);

// Small file helpers for comparing what arrived on the server.
std::string ReadLocalFile(const std::string& path);
void WriteLocalFile(const std::string& path, const std::string& content);

// The stored account that logs in as `login` does.
Account AccountFor(const FtpLogin& login);

}  // namespace harrowdale::test
