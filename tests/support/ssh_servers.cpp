/*
 * Starts real and scripted SSH servers for the tests, along with the home folder and key agent a
 * client looks for. Each server lives in a temporary folder of its own; its Start() returns once a
 * port is known, and AccountFor() turns that port and the matching login into an account to
 * connect with. SshTestHome and SshTestAgent work through environment variables, so they must be
 * alive while the code under test runs. A server or agent that fails to start throws with its log
 * in the message.
 */
#include "support/ssh_servers.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace harrowdale::test {
namespace {

using Clock = std::chrono::steady_clock;
// Applies to each attempt to start sshd and to the wait for the agent's socket.
constexpr auto kStartDeadline = std::chrono::seconds(20);

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

void AppendLine(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

std::string ScriptPath() {
    return std::string(HARROWDALE_FIXTURES_DIR) + "/sftp/sftp_server.py";
}

}  // namespace

// Goes by the effective user, the one sshd will run as. The environment is asked only when the
// user database has no entry for it, as can happen in a container.
std::string CurrentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry != nullptr) {
        return entry->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "root";
}

std::unique_ptr<SshdTestServer> SshdTestServer::Start(const SshdOptions& options) {
    std::unique_ptr<SshdTestServer> server(new SshdTestServer());
    server->dir_ = std::make_unique<TempDir>();
    const std::string& dir = server->dir_->path();
    server->site_ = dir + "/site";
    ::mkdir(server->site_.c_str(), 0755);
    server->logFile_ = dir + "/sshd.log";
    for (std::size_t i = 0; i < options.hostKeyTypes.size(); ++i) {
        // The position in the name keeps two keys of one type apart: "rsa" twice gives host_rsa0
        // and host_rsa1.
        server->hostKeys_.push_back(
            GenerateKey(dir, options.hostKeyTypes[i], "host_" + options.hostKeyTypes[i] + std::to_string(i)));
    }
    server->userKey_ = GenerateKey(dir, "ed25519", "user_key");
    server->passphraseKey_ = GenerateKey(dir, "ecdsa", "user_key_protected", kTestKeyPassphrase);
    // Both keys are authorized, so a test can log in with the plain one or the one under a
    // passphrase.
    AppendLine(dir + "/authorized_keys", server->userKey_.publicLine);
    AppendLine(dir + "/authorized_keys", server->passphraseKey_.publicLine);
    // As root, sshd wants its privilege separation folder, which a fresh machine without a booted
    // system has not made yet.
    if (::geteuid() == 0) {
        ::mkdir("/run/sshd", 0755);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A free port can be taken by another process before sshd binds it, so each attempt picks
        // a new one and writes the configuration again.
        server->port_ = FreePort();
        const std::string config = dir + "/sshd_config";
        {
            // The inner block closes the file, and so flushes it, before sshd is started to read
            // it.
            std::ofstream out(config, std::ios::trunc);
            out << "ListenAddress 127.0.0.1:" << server->port_ << "\n";
            for (const GeneratedKey& key : server->hostKeys_) {
                out << "HostKey " << key.privateFile << "\n";
            }
            // StrictModes is off because the temporary folder's owners and modes need not satisfy
            // sshd. Only keys can log in, and root may do so too, since the tests may run as root.
            // The high MaxStartups and MaxSessions keep sshd from turning away tests that open
            // many connections at once.
            out << "PidFile none\n"
                << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
                << "StrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
                << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                << "MaxStartups 100\nMaxSessions 100\nLogLevel VERBOSE\n"
                << "MaxAuthTries " << options.maxAuthTries << "\n"
                << "Subsystem sftp internal-sftp -d " << server->site_ << "\n";
        }
        // With -D sshd stays in the foreground, so the process started here is the server itself
        // and can be watched and killed by its number; -e sends its messages to stderr instead of
        // the system log.
        server->pid_ = SpawnTestProcess({"/usr/sbin/sshd", "-D", "-e", "-f", config}, -1, server->logFile_);
        const auto deadline = Clock::now() + kStartDeadline;
        // Ends early when sshd exits, so a port conflict costs moments and not the full 20
        // seconds.
        while (Clock::now() < deadline && !Exited(server->pid_)) {
            if (PortAccepts(server->port_)) {
                return server;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        KillAndReap(server->pid_);
        server->pid_ = -1;  // most likely the port was taken meanwhile: try another
    }
    Fail("sshd did not start:\n" + server->Log());
}

SshdTestServer::~SshdTestServer() {
    KillAndReap(pid_);
}

// Names the key without a passphrase and sets no password, as this sshd refuses passwords.
Account SshdTestServer::AccountFor() const {
    Account account;
    account.protocol = kProtocolSftp;
    account.server = "127.0.0.1";
    account.port = port_;
    account.username = CurrentUserName();
    account.key_file = userKey_.privateFile;
    account.connections_per_account = 1;
    return account;
}

std::string SshdTestServer::Log() const {
    return ReadLocalFile(logFile_);
}

// Each option becomes a switch of the Python script, and the defaults add none. The script chooses
// its own port and announces it through a pipe, so there is no retry loop as for sshd.
std::unique_ptr<ScriptedSftpServer> ScriptedSftpServer::Start(const ScriptedSftpOptions& options) {
    std::unique_ptr<ScriptedSftpServer> server(new ScriptedSftpServer());
    server->dir_ = std::make_unique<TempDir>();
    const std::string& dir = server->dir_->path();
    server->root_ = dir + "/root";
    ::mkdir(server->root_.c_str(), 0755);
    server->logFile_ = dir + "/server.log";
    server->password_ = options.password;
    server->hostKey_ = GenerateKey(dir, "ed25519", "host_key");
    std::vector<std::string> argv = {"/usr/bin/python3", ScriptPath(),    "--root",
                                     server->root_,      "--host-key",    server->hostKey_.privateFile,
                                     "--password",       options.password};
    if (!options.posixRename) {
        argv.push_back("--no-posix-rename");
    }
    if (options.refuseRename) {
        argv.push_back("--refuse-rename");
    }
    // Zero is a meaningful limit here and for dropAfter, so a negative number stands for "not
    // set"; for the delays further down, zero already means none.
    if (options.refuseWriteAfter >= 0) {
        argv.insert(argv.end(), {"--refuse-write-after", std::to_string(options.refuseWriteAfter)});
    }
    if (options.dropAfter >= 0) {
        argv.insert(argv.end(), {"--drop-after", std::to_string(options.dropAfter)});
    }
    if (options.dropOnce) {
        argv.push_back("--drop-once");
    }
    if (options.silentAfterLogin) {
        argv.push_back("--silent-after-login");
    }
    if (options.silentBanner) {
        argv.push_back("--silent-banner");
    }
    if (options.writeDelay > 0) {
        argv.insert(argv.end(), {"--write-delay", std::to_string(options.writeDelay)});
    }
    if (options.renameDelay > 0) {
        argv.insert(argv.end(), {"--rename-delay", std::to_string(options.renameDelay)});
    }
    if (options.passwordOfferedToo) {
        argv.push_back("--password-offered-too");
    }
    if (options.thenCode) {
        argv.push_back("--then-code");
    }
    if (options.keyboardInteractive) {
        argv.push_back("--keyboard-interactive");
    }
    int pipeFds[2];
    // Close-on-exec keeps the pipe's ends from leaking into other programs the tests start.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        Fail("pipe failed");
    }
    server->pid_ = SpawnTestProcess(argv, pipeFds[1], server->logFile_);
    ::close(pipeFds[1]);
    // The parent's copy of the write end is closed by now. Were it still open, a read here could
    // not meet the end of the pipe if the server died without announcing anything.
    server->port_ = ReadAnnouncedPort(pipeFds[0], server->pid_);
    ::close(pipeFds[0]);
    // Port 0 stands for no announcement; the log is read for the message before the server object
    // and its folder go away.
    if (server->port_ == 0) {
        Fail("the scripted SFTP server did not start:\n" + server->Log());
    }
    return server;
}

ScriptedSftpServer::~ScriptedSftpServer() {
    KillAndReap(pid_);
}

Account ScriptedSftpServer::AccountFor() const {
    Account account;
    account.protocol = kProtocolSftp;
    account.server = "127.0.0.1";
    account.port = port_;
    account.username = "tester";
    account.password = password_;
    account.connections_per_account = 1;
    return account;
}

std::string ScriptedSftpServer::Log() const {
    return ReadLocalFile(logFile_);
}

// Moves HOME and the program's configuration folder into the temporary one, which must therefore
// be constructed before them. SSH_AUTH_SOCK gets no value here; SshTestAgent gives it one. The
// folders are private to the user, as OpenSSH expects of .ssh.
SshTestHome::SshTestHome()
    : home_("HOME", dir_.path()),
      config_("HARROWDALE_CONFIG_DIR", dir_.path() + "/config"),
      agent_("SSH_AUTH_SOCK", std::nullopt) {
    ::mkdir(SshFolder().c_str(), 0700);
    ::mkdir((dir_.path() + "/config").c_str(), 0700);
}

void SshTestHome::Trust(uint16_t port, const GeneratedKey& hostKey) {
    const std::size_t typeEnd = hostKey.publicLine.find(' ');
    const std::size_t keyEnd = hostKey.publicLine.find(' ', typeEnd + 1);
    AddKnownHostsLine("[127.0.0.1]:" + std::to_string(port) + " " + hostKey.publicLine.substr(0, keyEnd));
}

void SshTestHome::AddKnownHostsLine(const std::string& line) {
    AppendLine(SshFolder() + "/known_hosts", line);
}

void SshTestHome::WriteSshConfig(const std::string& text) {
    WriteLocalFile(SshFolder() + "/config", text);
}

SshTestAgent::SshTestAgent(const GeneratedKey& key) {
    const std::string socket = dir_.path() + "/agent.sock";
    pid_ = SpawnTestProcess({"/usr/bin/ssh-agent", "-D", "-a", socket}, -1, dir_.path() + "/agent.log");
    const auto deadline = Clock::now() + kStartDeadline;
    struct stat info {};
    // The socket's appearance is the sign that the agent is up; an early exit or the deadline ends
    // the wait with its log.
    while (::stat(socket.c_str(), &info) != 0) {
        if (Clock::now() >= deadline || Exited(pid_)) {
            Fail("ssh-agent did not start: " + ReadLocalFile(dir_.path() + "/agent.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Must come before ssh-add, which finds the agent through this variable.
    socket_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", socket);
    RunCommand("ssh-add '" + key.privateFile + "'");
}

SshTestAgent::~SshTestAgent() {
    // The variable is put back before the agent is killed, so that it does not point at a dead
    // socket.
    socket_.reset();
    KillAndReap(pid_);
}

}  // namespace harrowdale::test
