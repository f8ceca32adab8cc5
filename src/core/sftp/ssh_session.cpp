#include "sftp/ssh_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ftp/ftp_socket.h"
#include "platform/base64.h"
#include "sftp/ssh_library.h"
#include "sftp/ssh_private_key.h"

namespace harrowdale {
namespace {

using Millis = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

InternetError MakeError(InternetErrorKind kind, uint32_t code, std::string text) {
    InternetError error;
    error.kind = kind;
    error.code = code;
    error.text = std::move(text);
    return error;
}

// The key types asked for when nothing is on record, strongest first. "ssh-rsa" (SHA-1
// signatures) is left out, as OpenSSH leaves it out.
constexpr const char* kDefaultHostKeyTypes[] = {
    "ssh-ed25519",         "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256",
};

// A recorded key type as the algorithms that prove it: an "ssh-rsa" key signs as rsa-sha2-*.
std::vector<std::string> AlgorithmsFor(const std::string& keyType) {
    if (keyType == "ssh-rsa") {
        return {"rsa-sha2-512", "rsa-sha2-256"};
    }
    return {keyType};
}

std::string HostKeyAlgorithms(const std::vector<std::string>& recorded) {
    std::vector<std::string> order;
    auto add = [&](const std::string& algorithm) {
        for (const std::string& known : order) {
            if (known == algorithm) {
                return;
            }
        }
        order.push_back(algorithm);
    };
    for (const std::string& type : recorded) {
        for (const std::string& algorithm : AlgorithmsFor(type)) {
            add(algorithm);
        }
    }
    for (const char* algorithm : kDefaultHostKeyTypes) {
        add(algorithm);
    }
    std::string list;
    for (const std::string& algorithm : order) {
        list += (list.empty() ? "" : ",") + algorithm;
    }
    return list;
}

// The methods a server offers, named as OpenSSH's "Permission denied (...)" names them.
std::string MethodNames(int methods) {
    const std::pair<int, const char*> names[] = {
        {SSH_AUTH_METHOD_PUBLICKEY, "publickey"}, {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
        {SSH_AUTH_METHOD_PASSWORD, "password"},   {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
        {SSH_AUTH_METHOD_HOSTBASED, "hostbased"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if (methods & bit) {
            text += (text.empty() ? "" : ",") + std::string(name);
        }
    }
    return text;
}

// The first string of an SSH key blob: its type.
std::string BlobType(const std::string& blob) {
    if (blob.size() < 4) {
        return {};
    }
    const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(blob[0])) << 24 |
                            static_cast<uint32_t>(static_cast<uint8_t>(blob[1])) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(blob[2])) << 8 |
                            static_cast<uint32_t>(static_cast<uint8_t>(blob[3]));
    if (blob.size() - 4 < length) {
        return {};
    }
    return blob.substr(4, length);
}

}  // namespace

SshSession::SshSession(const SshLibrary* ssh, ssh_session_struct* session, std::string host)
    : ssh_(ssh), session_(session), host_(std::move(host)) {}

SshSession::~SshSession() {
    if (channel_ != nullptr) {
        if (!broken_ && ssh_->channel_is_open(channel_)) {
            ssh_->channel_send_eof(channel_);
            ssh_->channel_close(channel_);
        }
        ssh_->channel_free(channel_);
    }
    if (!broken_ && ssh_->is_connected(session_)) {
        ssh_->disconnect(session_);
    }
    ssh_->free_session(session_);
}

InternetError SshSession::LibraryError(InternetErrorKind kind, uint32_t code, const std::string& step) const {
    const char* text = ssh_->get_error(session_);
    return MakeError(kind, code, step + (text != nullptr && *text != '\0' ? std::string(": ") + text : ""));
}

Expected<std::unique_ptr<SshSession>, InternetError> SshSession::Connect(
    const std::string& host, uint16_t port, const std::vector<std::string>& hostKeyTypes,
    const ConnectionTimeouts& timeouts) {
    std::string why;
    const SshLibrary* ssh = LoadSshLibrary(why);
    if (ssh == nullptr) {
        return MakeUnexpected(MakeError(InternetErrorKind::Setting, kErrorInternetInternalError, why));
    }
    auto socket = ConnectToHost(host, port, timeouts.connect);
    if (!socket) {
        return MakeUnexpected(socket.error());
    }
    ssh_session raw = ssh->new_session();
    if (raw == nullptr) {
        return MakeUnexpected(MakeError(InternetErrorKind::LocalFile, kErrorInternetInternalError,
                                        "An SSH session cannot be made"));
    }
    std::unique_ptr<SshSession> session(new SshSession(ssh, raw, host));
    // The session owns its socket from here on and closes it when it goes.
    socket_t fd = ::fcntl(socket->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return MakeUnexpected(TransportError(errno, "Connecting to " + host));
    }
    const unsigned int portNumber = port;
    // Our own reading of ~/.ssh/config and known_hosts decides; libssh's would run ProxyCommand
    // lines and read files under a home folder of its own choosing.
    const bool processConfig = false;
    const std::string algorithms = HostKeyAlgorithms(hostKeyTypes);
    const long seconds = static_cast<long>(timeouts.connect.count() / 1000);
    const long micros = static_cast<long>(timeouts.connect.count() % 1000 * 1000);
    if (ssh->options_set(raw, SSH_OPTIONS_FD, &fd) != SSH_OK) {
        ::close(fd);
        return MakeUnexpected(
            session->LibraryError(InternetErrorKind::Setting, kErrorInternetInternalError, "Setting up SSH"));
    }
    if (ssh->options_set(raw, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_PORT, &portNumber) != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_HOSTKEYS, algorithms.c_str()) != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_TIMEOUT, &seconds) != SSH_OK ||
        ssh->options_set(raw, SSH_OPTIONS_TIMEOUT_USEC, &micros) != SSH_OK) {
        return MakeUnexpected(
            session->LibraryError(InternetErrorKind::Setting, kErrorInternetInternalError, "Setting up SSH"));
    }
    if (ssh->connect(raw) != SSH_OK) {
        session->broken_ = true;
        const std::string text = ssh->get_error(raw) != nullptr ? ssh->get_error(raw) : "";
        const bool timedOut =
            text.find("Timeout") != std::string::npos || text.find("timeout") != std::string::npos;
        if (ssh->get_serverbanner(raw) == nullptr) {
            if (timedOut) {
                return MakeUnexpected(MakeError(InternetErrorKind::TimedOut, kErrorInternetTimeout,
                                                "Time-out waiting for the server's SSH banner"));
            }
            return MakeUnexpected(MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                            host + " closed the connection before it said it speaks SSH" +
                                                (text.empty() ? "" : " (" + text + ")")));
        }
        if (timedOut) {
            return MakeUnexpected(MakeError(InternetErrorKind::TimedOut, kErrorInternetTimeout,
                                            "Time-out in the SSH handshake"));
        }
        // No cipher or key type in common, or a handshake that went wrong: asking again will not help.
        return MakeUnexpected(
            MakeError(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                      "The SSH handshake with " + host + " failed" + (text.empty() ? "" : ": " + text)));
    }
    // From here on every step waits as long as a reply may take.
    const long replySeconds = static_cast<long>(timeouts.reply.count() / 1000);
    const long replyMicros = static_cast<long>(timeouts.reply.count() % 1000 * 1000);
    ssh->options_set(raw, SSH_OPTIONS_TIMEOUT, &replySeconds);
    ssh->options_set(raw, SSH_OPTIONS_TIMEOUT_USEC, &replyMicros);
    return session;
}

Expected<HostKey, InternetError> SshSession::ServerHostKey() {
    ssh_key key = nullptr;
    if (ssh_->get_server_publickey(session_, &key) != SSH_OK || key == nullptr) {
        return MakeUnexpected(LibraryError(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                           "The server's host key cannot be read"));
    }
    char* base64 = nullptr;
    const int exported = ssh_->pki_export_pubkey_base64(key, &base64);
    ssh_->key_free(key);
    if (exported != SSH_OK || base64 == nullptr) {
        return MakeUnexpected(LibraryError(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                           "The server's host key cannot be read"));
    }
    HostKey hostKey;
    auto blob = DecodeBase64(base64);
    ssh_->string_free_char(base64);
    hostKey.blob = blob.value_or(std::string());
    hostKey.type = BlobType(hostKey.blob);
    if (hostKey.type.empty()) {
        return MakeUnexpected(MakeError(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                        "The server's host key cannot be read"));
    }
    return hostKey;
}

Expected<void, InternetError> SshSession::Authenticate(const SshCredentials& credentials) {
    if (!credentials.username.empty() &&
        ssh_->options_set(session_, SSH_OPTIONS_USER, credentials.username.c_str()) != SSH_OK) {
        return MakeUnexpected(
            LibraryError(InternetErrorKind::Setting, kErrorInternetInternalError, "Setting up SSH"));
    }
    int rc = SSH_AUTH_DENIED;
    auto failed = [&](const std::string& step) {
        broken_ = true;
        InternetError error =
            LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted, step);
        // A server that hangs up after too many keys were offered (sshd's MaxAuthTries) will do
        // the same next time: that is a refused login, not a lost connection.
        if (error.text.find("Too many authentication failures") != std::string::npos) {
            error.kind = InternetErrorKind::LoginRefused;
            error.code = kErrorInternetLoginFailure;
        }
        return MakeUnexpected(error);
    };
    rc = ssh_->userauth_none(session_, nullptr);
    if (rc == SSH_AUTH_SUCCESS) {
        return {};
    }
    if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN || !ssh_->is_connected(session_)) {
        return failed("Logging in to " + host_);
    }
    int methods = ssh_->userauth_list(session_, nullptr);
    const int offered = methods;
    // What went wrong on our side, said instead of the server's refusal when nothing got in.
    std::string ownProblem;

    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        const char* agent = std::getenv("SSH_AUTH_SOCK");
        if (credentials.useAgent && agent != nullptr && *agent != '\0') {
            rc = ssh_->userauth_agent(session_, nullptr);
            if (rc == SSH_AUTH_SUCCESS) {
                return {};
            }
            if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN || !ssh_->is_connected(session_)) {
                return failed("Logging in to " + host_ + " with the agent's keys");
            }
        }
        std::vector<std::pair<std::string, bool>> keys;  // path, whether its problems are reported
        if (!credentials.keyFile.empty()) {
            keys.emplace_back(credentials.keyFile, true);
        }
        for (const std::string& other : credentials.otherKeys) {
            keys.emplace_back(other, false);
        }
        for (const auto& [path, reported] : keys) {
            auto key = LoadPrivateKey(*ssh_, path, reported ? credentials.keyPassphrase : std::string());
            if (!key) {
                if (reported && ownProblem.empty()) {
                    ownProblem = key.error();
                }
                continue;
            }
            rc = ssh_->userauth_publickey(session_, nullptr, key->get());
            if (rc == SSH_AUTH_SUCCESS) {
                return {};
            }
            if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN || !ssh_->is_connected(session_)) {
                return failed("Logging in to " + host_ + " with the key " + path);
            }
            if (rc == SSH_AUTH_PARTIAL) {
                methods = ssh_->userauth_list(session_, nullptr);
            }
        }
    }
    if (!credentials.password.empty() && (methods & SSH_AUTH_METHOD_PASSWORD)) {
        rc = ssh_->userauth_password(session_, nullptr, credentials.password.c_str());
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN || !ssh_->is_connected(session_)) {
            return failed("Logging in to " + host_ + " with the password");
        }
    }
    // Many hosts ask for the password this way, some while offering "password" too and turning
    // every password away there (their passwords go through PAM's questions only). The password
    // answers one question, once: a round of several, or a question after it (a code, a new
    // password), asks for what we do not have, and is never given the password again.
    if (!credentials.password.empty() && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
        rc = ssh_->userauth_kbdint(session_, nullptr, nullptr);
        bool answered = false;
        // Rounds without a question are the server's messages.
        for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
            const int prompts = ssh_->userauth_kbdint_getnprompts(session_);
            if (prompts > 1 || (prompts == 1 && answered)) {
                break;
            }
            if (prompts == 1) {
                ssh_->userauth_kbdint_setanswer(session_, 0, credentials.password.c_str());
                answered = true;
            }
            rc = ssh_->userauth_kbdint(session_, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS) {
            return {};
        }
        if (rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN || !ssh_->is_connected(session_)) {
            return failed("Logging in to " + host_ + " with the password");
        }
    }
    if (!ownProblem.empty()) {
        return MakeUnexpected(
            MakeError(InternetErrorKind::LoginRefused, kErrorInternetLoginFailure, ownProblem));
    }
    return MakeUnexpected(MakeError(InternetErrorKind::LoginRefused, kErrorInternetLoginFailure,
                                    "Permission denied (" + MethodNames(offered) + ")"));
}

Expected<void, InternetError> SshSession::StartSftp() {
    channel_ = ssh_->channel_new(session_);
    if (channel_ == nullptr) {
        return MakeUnexpected(LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                           "Opening an SSH channel"));
    }
    if (ssh_->channel_open_session(channel_) != SSH_OK) {
        return MakeUnexpected(LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                           "Opening an SSH channel"));
    }
    if (ssh_->channel_request_subsystem(channel_, "sftp") != SSH_OK) {
        // The server answered, and will answer the same next time: it offers no SFTP.
        if (ssh_->is_connected(session_)) {
            return MakeUnexpected(MakeError(InternetErrorKind::Refused, kErrorInternetExtendedError,
                                            host_ + " does not offer SFTP"));
        }
        return MakeUnexpected(
            LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted, "Starting SFTP"));
    }
    return {};
}

Expected<void, InternetError> SshSession::Send(std::string_view bytes, Millis stall) {
    auto progressAt = Clock::now();
    while (!bytes.empty()) {
        const auto piece = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), 1u << 20));
        const int written = ssh_->channel_write(channel_, bytes.data(), piece);
        if (written < 0) {
            broken_ = true;
            return MakeUnexpected(LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                               "Sending to " + host_));
        }
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            progressAt = Clock::now();
        } else if (Clock::now() - progressAt >= stall) {
            broken_ = true;
            return MakeUnexpected(MakeError(InternetErrorKind::TimedOut, kErrorInternetTimeout,
                                            "Time-out sending to " + host_));
        }
        if (ssh_->channel_is_eof(channel_) || !ssh_->channel_is_open(channel_)) {
            broken_ = true;
            return MakeUnexpected(MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                            host_ + " closed the SFTP channel"));
        }
    }
    return {};
}

Expected<std::size_t, InternetError> SshSession::Receive(char* buffer, std::size_t size, Millis timeout,
                                                         const std::string& awaited) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(until - Clock::now());
        const int wait = static_cast<int>(std::max<Millis::rep>(0, left.count()));
        const int got = ssh_->channel_read_timeout(channel_, buffer, static_cast<uint32_t>(size), 0, wait);
        if (got > 0) {
            return static_cast<std::size_t>(got);
        }
        if (got == SSH_ERROR) {
            broken_ = true;
            return MakeUnexpected(LibraryError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                               "Reading from " + host_));
        }
        if (ssh_->channel_is_eof(channel_) || !ssh_->channel_is_open(channel_) ||
            !ssh_->is_connected(session_)) {
            broken_ = true;
            return MakeUnexpected(MakeError(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                            host_ + " closed the SFTP channel"));
        }
        if (Clock::now() >= until) {
            broken_ = true;
            return MakeUnexpected(MakeError(InternetErrorKind::TimedOut, kErrorInternetTimeout,
                                            "Time-out waiting for " + awaited));
        }
    }
}

bool SshSession::Open() const {
    return !broken_ && channel_ != nullptr && ssh_->is_connected(session_) &&
           ssh_->channel_is_open(channel_) && !ssh_->channel_is_eof(channel_);
}

bool SshSession::HasInput() {
    if (channel_ == nullptr) {
        return false;
    }
    const int available = ssh_->channel_poll_timeout(channel_, 0, 0);
    if (available == SSH_ERROR || available == SSH_EOF) {
        broken_ = true;
        return false;
    }
    return available > 0;
}

}  // namespace harrowdale
