/*
 * Runs real FTP servers as child processes of the test and gives tests the port, login, disk paths
 * and log they need. A start function fills in the server object, spawns the program, then waits
 * until the child reports its port or accepts a connection. It stores the argument list, port and
 * log path, which Restart later reuses to bring up the same server. An ended child is reaped
 * either by Exited, while something polls for a start, or by KillAndReap, when a server is
 * stopped. Errors are thrown as exceptions, and unwinding destroys the half-built server object,
 * which kills its child and removes its folder.
 */
#include "support/ftp_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace harrowdale::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Limits one wait, not a whole start: StartVsftpd grants it anew to each port it tries, and
// ReadAnnouncedPort counts its own.
constexpr auto kStartDeadline = std::chrono::seconds(20);

// Being noreturn, it can end a branch of a function that returns a value without a dummy return
// after it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Passing -1 as stdoutFd sends both output streams to logFile, so the caller can quote them when
// the status is not 0.
int RunAndWait(const std::vector<std::string>& argv, const std::string& logFile) {
    const pid_t pid = SpawnTestProcess(argv, -1, logFile);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code. -1 stands for that and cannot be mistaken for a
    // real code, which lies in 0 to 255; 127 also comes back when the program could not be
    // executed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FixtureScript(const std::string& name) {
    return std::string(HARROWDALE_FIXTURES_DIR) + "/ftp/" + name;
}

}  // namespace

// True comes once per child: that call reaps it, and a later waitpid on the same pid finds no such
// child, which reads as false. A caller has to act on the first true. While the child still runs,
// WNOHANG makes waitpid return 0 at once.
bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

bool PortAccepts(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a port without a listener refuses at once, so callers can poll this every few
    // milliseconds. The server sees a client that connects and leaves without sending anything.
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool ConnectedTo(uint16_t port) {
    // Lines of "sl local:port remote:port state ...", addresses and ports in hex; 01: established.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // For example "0100007F:0015" is cut after the last colon to "0015", which read in base 16
        // is port 21.
        const auto portOf = [](const std::string& address) {
            const auto colon = address.rfind(':');
            return colon == std::string::npos ? 0ul : std::stoul(address.substr(colon + 1), nullptr, 16);
        };
        // Either end may match, so a client's socket and the server's accepted socket both count.
        // This table lists IPv4 sockets only.
        if (state == "01" && (portOf(local) == port || portOf(remote) == port))
            return true;
    }
    return false;
}

// The zeroed address asks bind for port 0, which makes the kernel choose a free one, and
// getsockname reads back the choice. The port is released before returning, so another process may
// take it before the server binds it; StartVsftpd therefore tries several.
uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        Fail("cannot find a free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Reads "PORT <n>\n" from the script's stdout, giving up when the child dies or time runs out.
uint16_t ReadAnnouncedPort(int fd, pid_t pid) {
    std::string text;
    const auto deadline = Clock::now() + kStartDeadline;
    while (Clock::now() < deadline) {
        // Waiting at most 100 ms at a time lets the loop notice a dead child or the deadline even
        // when nothing is written.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<size_t>(n));
            // The line may arrive in pieces, so the text is collected until a newline is there.
            // With "PORT 2121\n" the newline is at index 9, and the 4 characters from index 5 give
            // 2121.
            const auto end = text.find('\n');
            if (end != std::string::npos && text.rfind("PORT ", 0) == 0) {
                return static_cast<uint16_t>(std::stoi(text.substr(5, end - 5)));
            }
            // End of file means that no process holds the write end any more. It can only show up
            // if the caller has closed its own copy of that end after spawning.
            if (n == 0)
                return 0;
        }
        if (Exited(pid))
            return 0;
    }
    return 0;
}

// The child runs the program in its own process group (so Stop can end its helpers too) and dies
// with the test process even when that one crashes.
pid_t SpawnTestProcess(const std::vector<std::string>& argv, int stdoutFd, const std::string& logFile) {
    // The argument array is built before the fork, so the child does not allocate memory: in a
    // process with several threads another one could have held the allocator's lock at the fork.
    // The pointers refer to argv's strings, which outlive the call.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Only the child sets its group, so the parent may get the pid back before the group
        // exists. KillAndReap signals both the group and the pid for that reason.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process died before the prctl call, no death signal will come. The changed
        // parent pid reveals it, which is why this check has to follow prctl.
        if (getppid() != parent)
            _exit(127);
        // Appending keeps the earlier output when Restart spawns the program again with the same
        // log file.
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            // The descriptor made by dup2 does not carry the close-on-exec flag, so it survives
            // execv while the original closes.
            dup2(log, STDERR_FILENO);
            if (stdoutFd < 0)
                dup2(log, STDOUT_FILENO);
        }
        if (stdoutFd >= 0)
            dup2(stdoutFd, STDOUT_FILENO);
        // A program that reads stdin gets end of file at once instead of taking input from the
        // terminal the tests run in.
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice; the parent just
        // sees a child that ended.
        _exit(127);
    }
    return pid;
}

// The guard matters: kill with pid -1 would signal every process the user may signal, and 0 the
// test's own group. It also makes a second Stop do nothing, as Stop leaves pid_ at -1.
void KillAndReap(pid_t pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

TempDir::TempDir() {
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the file
    // system root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/harrowdale-test-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so afterwards the string holds the real
    // path. The folder is open to its owner only.
    if (!mkdtemp(pattern.data()))
        Fail("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

// The overload with an error code does not report failures by throwing, which in a destructor
// would end the test process.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// The old value is copied before the change because getenv's pointer may go stale with setenv. An
// empty old_ means the variable was not set, which differs from being set to an empty string.
// Children spawned while the object lives inherit the new value.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// Two objects for the same name have to go in the reverse order of their making, or the older
// value is overwritten by the younger object's saved one.
ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

const TestCertificate& SelfSignedCertificate() {
    // Made once: key generation is the slow part of a TLS test.
    static TempDir dir;
    // A static local is initialised once even if several threads arrive together. If the lambda
    // throws, it stays uninitialised and the next call tries again. As dir is declared first it is
    // destroyed last, so the files stay until the process exits.
    static const TestCertificate certificate = [] {
        TestCertificate made{dir.path() + "/cert.pem", dir.path() + "/key.pem"};
        const std::string log = dir.path() + "/openssl.log";
        const int status = RunAndWait(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", made.keyFile, "-out", made.certFile, "-days", "3", "-subj", "/CN=localhost",
             "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
            log);
        if (status != 0)
            Fail("openssl could not make a certificate: " + ReadLocalFile(log));
        chmod(made.keyFile.c_str(), 0644);
        return made;
    }();
    return certificate;
}

// Makes the certificate if no server has needed it yet. OpenSSL reads SSL_CERT_FILE when default
// verify paths are loaded, so the object has to exist before the client does that.
TrustTestCertificate::TrustTestCertificate() : certFile_("SSL_CERT_FILE", SelfSignedCertificate().certFile) {}

// Turns the options into arguments of the fixture script and starts it without a port; the script
// reports the one it listens on through its stdout.
std::unique_ptr<FtpTestServer> FtpTestServer::StartPyftpdlib(const PyftpdlibOptions& options) {
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->dir_ = std::make_unique<TempDir>();
    server->root_ = server->dir_->path() + "/root";
    // The log lies beside the root, not in it, so it does not turn up in remote listings.
    server->logFile_ = server->dir_->path() + "/server.log";
    server->user_ = "uploader";
    // The space and the '#' need no quoting, as the arguments go to execv directly and no shell
    // splits them.
    server->password_ = "secret pass#1";
    server->readOnlyUser_ = "reader";
    server->readOnlyPassword_ = "reader-pass";
    server->tls_ = options.tls;
    fs::create_directories(server->root_);

    std::vector<std::string> argv = {"/usr/bin/python3",
                                     FixtureScript("pyftpd_server.py"),
                                     "--root",
                                     server->root_,
                                     "--user",
                                     server->user_,
                                     "--password",
                                     server->password_,
                                     "--readonly-user",
                                     server->readOnlyUser_,
                                     "--readonly-password",
                                     server->readOnlyPassword_};
    if (options.tls != ServerTls::None) {
        const auto& certificate = SelfSignedCertificate();
        argv.insert(argv.end(), {"--tls", options.tls == ServerTls::Explicit ? "explicit" : "implicit",
                                 "--cert", certificate.certFile, "--key", certificate.keyFile});
    }
    // Each flag that is on adds its own "--mode" pair, so modes combine: refuseMkd with slowData
    // gives "--mode refuse-mkd --mode slow-data". A new option needs a row here to have an effect.
    const std::pair<bool, const char*> modes[] = {
        {options.stor552, "stor552"},
        {options.dropDataOnce, "drop-data-once"},
        {options.dropDataAlways, "drop-data-always"},
        {options.silentGreeting, "silent-greeting"},
        {options.silentAfterLogin, "silent-after-login"},
        {options.refuseMkd, "refuse-mkd"},
        {options.mkdLostRace, "mkd-lost-race"},
        {options.pasvOnly, "pasv-only"},
        {options.slowData, "slow-data"},
        {options.greeting421, "greeting-421"},
        {options.authTlsExtra, "auth-tls-extra"},
        {options.noCloseNotify, "no-close-notify"},
        {options.slashNames, "slash-names"},
        {options.silentAfter150, "silent-after-150"},
        {options.active425, "active-425"},
        {options.abortUpload426, "abort-upload-426"},
        {options.abortUpload552, "abort-upload-552"},
        {options.fullMidway, "full-midway"},
        {options.fullHangup, "full-hangup"},
        {options.closeAfterUpload, "close-after-upload"},
        {options.refusePwd, "refuse-pwd"},
        {options.refuseList, "refuse-list"},
        {options.refuseRename, "refuse-rename"},
        {options.refuseRenameOver, "refuse-rename-over"},
        {options.slowRename, "slow-rename"},
        {options.losePartOnce, "lose-part-once"},
        {options.slowLogin, "slow-login"},
        {options.slowDele, "slow-dele"},
        {options.noResumption, "no-resumption"},
        {options.untrustedDataCert, "untrusted-data-cert"},
        {options.epsvOnce, "epsv-once"},
    };
    for (const auto& [on, name] : modes) {
        if (on)
            argv.insert(argv.end(), {"--mode", name});
    }
    // 0 means no forced reply, and the count is then not passed either. For example storReply 451
    // with storReplyCount 2 adds "--stor-reply 451 --stor-reply-count 2".
    if (options.storReply != 0) {
        argv.insert(argv.end(), {"--stor-reply", std::to_string(options.storReply), "--stor-reply-count",
                                 std::to_string(options.storReplyCount)});
    }
    if (options.rntoReply != 0) {
        argv.insert(argv.end(), {"--rnto-reply", std::to_string(options.rntoReply), "--rnto-reply-count",
                                 std::to_string(options.rntoReplyCount)});
    }
    if (!options.storReplyName.empty())
        argv.insert(argv.end(), {"--stor-reply-name", options.storReplyName});
    if (!options.loginFolder.empty())
        argv.insert(argv.end(), {"--login-folder", options.loginFolder});
    if (options.maxConnectionsPerAddress > 0)
        argv.insert(argv.end(), {"--max-cons-per-ip", std::to_string(options.maxConnectionsPerAddress)});

    // Kept without a port, which Restart adds to its own copy.
    server->argv_ = argv;
    server->announcesPort_ = true;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail("pipe failed");
    server->pid_ = SpawnTestProcess(argv, pipeFds[1], server->logFile_);
    // While this copy is open, the read end cannot report end of file when the script dies.
    close(pipeFds[1]);
    server->port_ = ReadAnnouncedPort(pipeFds[0], server->pid_);
    // From here on the script's writes to stdout meet a broken pipe; its later messages belong on
    // stderr, which goes to the log.
    close(pipeFds[0]);
    // The log is read into the message before the throw, since unwinding removes the folder it
    // lies in.
    if (server->port_ == 0)
        Fail("pyftpdlib did not start:\n" + server->Log());
    return server;
}

// The port goes into a configuration file instead of being announced, so readiness is found by
// connecting. Giving pub/ to the ftp user needs the right to change a file's owner, normally
// root's.
std::unique_ptr<FtpTestServer> FtpTestServer::StartVsftpd(const VsftpdOptions& options) {
    std::unique_ptr<FtpTestServer> server(new FtpTestServer);
    server->dir_ = std::make_unique<TempDir>();
    // vsftpd refuses an anonymous root the ftp user may write to; uploads go to pub/.
    server->root_ = server->dir_->path() + "/root";
    server->writableDir_ = "/pub";
    server->logFile_ = server->dir_->path() + "/server.log";
    server->user_ = "anonymous";
    server->password_ = "tester@example.invalid";
    server->tls_ = options.tls;
    fs::create_directories(server->root_ + "/pub");
    // mkdtemp leaves the folder closed to other users, and the ftp user has to pass through it to
    // reach the root.
    chmod(server->dir_->path().c_str(), 0755);
    chmod(server->root_.c_str(), 0755);
    const passwd* ftp = getpwnam("ftp");
    if (!ftp)
        Fail("there is no ftp user for vsftpd's anonymous uploads");
    if (chown((server->root_ + "/pub").c_str(), ftp->pw_uid, ftp->pw_gid) != 0) {
        Fail("cannot give pub/ to the ftp user: " + std::string(std::strerror(errno)));
    }
    fs::create_directories("/var/run/vsftpd/empty");

    // A server that dies early gets a new port, up to five times. One that lives but accepts
    // nothing until the deadline ends the loop, as another port would not help it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server->port_ = FreePort();
        std::ostringstream config;
        // background=NO keeps the listening server as the direct child, so pid_ stays the process
        // to stop. log_ftp_protocol puts commands and replies into the file Log reads. vsftpd
        // accepts no spaces around the '='.
        config << "listen=YES\nlisten_ipv6=NO\nbackground=NO\nlisten_address=127.0.0.1\n"
               << "listen_port=" << server->port_ << "\n"
               << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
               << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
               << "anon_root=" << server->root_ << "\n"
               << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
               << "anon_other_write_enable=YES\nanon_umask=022\n"
               << "connect_from_port_20=NO\npasv_enable=YES\nport_enable=YES\n"
               << "use_localtime=NO\ncheck_shell=NO\ndelay_failed_login=0\nforce_dot_files=YES\n"
               << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
               << "vsftpd_log_file=" << server->logFile_ << "\n";
        if (options.refuseRename)
            config << "cmds_denied=RNFR,RNTO\n";
        if (options.maxRate > 0)
            config << "anon_max_rate=" << options.maxRate << "\n";
        if (options.maxPerAddress > 0)
            config << "max_per_ip=" << options.maxPerAddress << "\n";
        if (options.tls != ServerTls::None) {
            const auto& certificate = SelfSignedCertificate();
            // The force lines refuse plain logins and transfers, so a test cannot pass on this
            // server without TLS.
            config << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                   << "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n"
                   << "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n"
                   << "rsa_cert_file=" << certificate.certFile << "\n"
                   << "rsa_private_key_file=" << certificate.keyFile << "\n";
            if (options.tls == ServerTls::Implicit)
                config << "implicit_ssl=YES\n";
        }
        // Written anew for each attempt because the port is in it. The last version stays on disk,
        // and Restart gets the same port from it.
        const std::string configFile = server->dir_->path() + "/vsftpd.conf";
        WriteLocalFile(configFile, config.str());

        server->argv_ = {"/usr/sbin/vsftpd", configFile};
        server->pid_ = SpawnTestProcess(server->argv_, -1, server->logFile_);
        const auto deadline = Clock::now() + kStartDeadline;
        bool died = false;
        while (Clock::now() < deadline) {
            // Asked before the port is probed, so that a child already gone is not taken for ready
            // when another process answers there.
            if (Exited(server->pid_)) {
                died = true;
                break;
            }
            if (PortAccepts(server->port_))
                return server;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!died)
            break;
        server->pid_ = -1;  // reaped; most likely the port was taken meanwhile: try another
    }
    server->Stop();
    Fail("vsftpd did not start:\n" + server->Log());
}

// Stop runs before the members are destroyed, so the server is gone before dir_ deletes its files.
FtpTestServer::~FtpTestServer() {
    Stop();
}

void FtpTestServer::Stop() {
    KillAndReap(pid_);
    pid_ = -1;
}

void FtpTestServer::Restart() {
    Stop();
    const auto deadline = Clock::now() + kStartDeadline;
    // The old listening socket can take a moment to go away; both servers reuse the address, so
    // a few tries cover the rest.
    for (;;) {
        if (announcesPort_) {
            // Works on a copy; otherwise each try would add another "--port" to argv_.
            std::vector<std::string> argv = argv_;
            argv.insert(argv.end(), {"--port", std::to_string(port_)});
            int pipeFds[2];
            if (pipe2(pipeFds, O_CLOEXEC) != 0)
                Fail("pipe failed");
            pid_ = SpawnTestProcess(argv, pipeFds[1], logFile_);
            close(pipeFds[1]);
            const uint16_t port = ReadAnnouncedPort(pipeFds[0], pid_);
            close(pipeFds[0]);
            // 0 means that the script died or stayed silent, for example because the port was
            // still taken; the next round tries again.
            if (port == port_)
                return;
            Stop();
        } else {
            pid_ = SpawnTestProcess(argv_, -1, logFile_);
            while (Clock::now() < deadline) {
                if (Exited(pid_)) {
                    pid_ = -1;
                    break;
                }
                if (PortAccepts(port_))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Does nothing after a reaped child, whose pid_ is already -1, and ends one that was
            // still not accepting at the deadline.
            Stop();
        }
        // Checked once per try. A last try begun just before the deadline can still spend
        // ReadAnnouncedPort's own 20 seconds, so a failing restart may take close to 40.
        if (Clock::now() >= deadline)
            Fail("the server did not start again on port " + std::to_string(port_) + ":\n" + Log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// "/a.txt" and "a.txt" both give root_ + "/a.txt", and an empty path gives root_ + "/". Parts such
// as ".." are not resolved.
std::string FtpTestServer::LocalPath(const std::string& remotePath) const {
    return root_ + (remotePath.empty() || remotePath[0] != '/' ? "/" : "") + remotePath;
}

// Because verification is on, a TLS login is accepted only while the client trusts the self-signed
// certificate, for instance through TrustTestCertificate.
FtpLogin FtpTestServer::Login() const {
    FtpLogin login;
    login.server = "127.0.0.1";
    login.port = port_;
    login.username = user_;
    login.password = password_;
    login.passive = true;
    login.tls = tls_ == ServerTls::None       ? FtpTls::None
                : tls_ == ServerTls::Explicit ? FtpTls::Explicit
                                              : FtpTls::Implicit;
    login.verifyCertificate = true;
    return login;
}

FtpLogin FtpTestServer::ReadOnlyLogin() const {
    // Only StartPyftpdlib fills in this user, so a vsftpd server ends here.
    if (readOnlyUser_.empty())
        Fail("this server has no read-only user");
    FtpLogin login = Login();
    login.username = readOnlyUser_;
    login.password = readOnlyPassword_;
    return login;
}

std::string FtpTestServer::Log() const {
    return ReadLocalFile(logFile_);
}

// A file that cannot be opened gives an empty string, not an error, so Log can be used while
// reporting another failure. A test that must tell a missing file from an empty one has to check
// separately.
std::string ReadLocalFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteLocalFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream in the failed state, so this one check covers it as well as
    // a failed write.
    if (!out)
        Fail("cannot write " + path);
}

// Copies field by field: a new FtpLogin field that affects the connection needs its own line here.
Account AccountFor(const FtpLogin& login) {
    Account account;
    account.server = login.server;
    account.port = login.port;
    account.username = login.username;
    account.password = login.password;
    account.passive = login.passive;
    account.tls = login.tls == FtpTls::Explicit   ? kTlsExplicit
                  : login.tls == FtpTls::Implicit ? kTlsImplicit
                                                  : kTlsNone;
    account.verify_certificate = login.verifyCertificate;
    return account;
}

}  // namespace harrowdale::test
