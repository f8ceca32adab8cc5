#include "ftp/ftp_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "ftp/ftp_channel.h"
#include "ftp/ftp_reply.h"
#include "platform/shown_name.h"

namespace harrowdale {
namespace {

constexpr Millis kQuitTimeout{2000};
// What a server that has already cost us a time-out gets to say why: a moment, not another wait.
constexpr Millis kAfterTimeoutGrace{2000};

InternetError Error(InternetErrorKind kind, uint32_t code, std::string text, int replyCode = 0) {
    InternetError error;
    error.kind = kind;
    error.code = code;
    error.replyCode = replyCode;
    error.text = std::move(text);
    return error;
}

InternetError Refused(const FtpReply& reply) {
    return Error(InternetErrorKind::Refused, kErrorInternetExtendedError, reply.text, reply.code);
}

// The server's word on a transfer that did not complete. 426 means the data connection broke
// under the server: the same as losing it ourselves, and worth another try.
InternetError TransferFailed(const FtpReply& reply) {
    if (reply.code == 426)
        return Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted, reply.text, reply.code);
    return Refused(reply);
}

// "STOR /a/b" -> "STOR": what a time-out names, never an argument (PASS has one).
std::string Verb(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// A line break in a command's argument would end our command and start another of the sender's
// choosing.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Our own fds are closed on every path.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool Positive(const FtpReply& reply) {
    return reply.code >= 200 && reply.code < 400;
}
bool Preliminary(const FtpReply& reply) {
    return reply.code >= 100 && reply.code < 200;
}

}  // namespace

struct FtpConnection::Impl {
    FtpLogin login;
    FtpTimeouts timeouts;
    FtpChannel control;
    TlsSessionPool sessions;  // declared before the context, so it outlives it
    SslContextPtr tlsContext;
    SocketAddress peer;
    std::string received;  // control bytes not yet parsed
    std::string lastResponse;
    bool broken = false;
    bool epsvRefused = false;
    bool epsvWorked = false;  // on this connection: a later EPSV may carry the transfer command along
    // An EPSV sent ahead (OpenAhead) for the upload expected next: its reply comes before the
    // reply to whatever was sent after it, and its port serves that upload when it comes.
    bool aheadAwaited = false;          // sent, its reply not read yet
    std::string aheadPath;              // the upload it is for; empty: none (any more)
    std::optional<uint16_t> aheadPort;  // the port it named, once read
    int mlst = -1;                      // -1: not asked yet
    // The current directory as last reported or entered by an absolute path. Uploads ask for it
    // before every file; answering from here saves a round trip per file in a burst.
    std::optional<std::string> knownDirectory;
    // The control connection as heard by a data connection while it waits.
    Watch transferWatch;

    // A failure that leaves the control connection out of step: nothing more is sent on it.
    InternetError Break(InternetError error) {
        broken = true;
        return error;
    }

    Expected<void, InternetError> Send(const std::string& line) {
        if (broken)
            return MakeUnexpected(Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                        "The connection to the server is closed"));
        const std::string wire = line + "\r\n";
        auto sent = control.WriteAll(wire.data(), wire.size(), timeouts.reply);
        if (!sent)
            return MakeUnexpected(Break(sent.error()));
        return {};
    }

    Expected<FtpReply, InternetError> ReadReply(Millis timeout, const std::string& awaited) {
        auto ahead = CollectAhead(timeout);
        if (!ahead)
            return MakeUnexpected(ahead.error());
        return ReadNextReply(timeout, awaited);
    }

    // The reply to an EPSV sent ahead, when it is still to come: it is the next one to arrive.
    Expected<void, InternetError> CollectAhead(Millis timeout) {
        if (!aheadAwaited)
            return {};
        aheadAwaited = false;
        auto reply = ReadNextReply(timeout, "the server's reply to EPSV");
        if (!reply)
            return MakeUnexpected(reply.error());
        aheadPort = reply->code == 229 ? ParseEpsvReply(reply->text) : std::nullopt;
        return {};
    }

    // The port of the EPSV sent ahead, when it was sent for `command`; nothing otherwise. Either way
    // that EPSV is used up: a transfer's own EPSV would replace the port it opened.
    Expected<std::optional<uint16_t>, InternetError> TakeAhead(const std::string* command) {
        const bool forThis = command != nullptr && !aheadPath.empty() && *command == "STOR " + aheadPath;
        aheadPath.clear();
        auto collected = CollectAhead(timeouts.reply);
        if (!collected)
            return MakeUnexpected(collected.error());
        const auto port = std::exchange(aheadPort, std::nullopt);
        return forThis ? port : std::nullopt;
    }

    bool OpensAhead() const { return Pipelines() && login.passive && epsvWorked && !broken; }

    Expected<FtpReply, InternetError> ReadNextReply(Millis timeout, const std::string& awaited) {
        if (broken)
            return MakeUnexpected(Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                        "The connection to the server is closed"));
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const FtpReplyParse parse = ParseFtpReply(received);
            if (parse.status == FtpReplyStatus::Complete) {
                received.erase(0, parse.consumed);
                lastResponse = parse.reply.text;
                return parse.reply;
            }
            if (parse.status == FtpReplyStatus::Malformed) {
                return MakeUnexpected(
                    Break(Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                "The server's reply is not FTP")));
            }
            char buffer[16384];
            const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return MakeUnexpected(Break(TimeoutError(awaited)));
            auto n = control.Read(buffer, sizeof buffer, left);
            if (!n) {
                InternetError error = n.error();
                if (error.kind == InternetErrorKind::TimedOut)
                    error = TimeoutError(awaited);
                return MakeUnexpected(Break(std::move(error)));
            }
            if (*n == 0) {
                return MakeUnexpected(
                    Break(Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                                "The server closed the connection")));
            }
            received.append(buffer, *n);
        }
    }

    Expected<FtpReply, InternetError> Command(const std::string& line) {
        auto sent = Send(line);
        if (!sent)
            return MakeUnexpected(sent.error());
        return ReadReply(timeouts.reply, "the server's reply to " + Verb(line));
    }

    // A command whose argument came from outside: names with line breaks are refused here.
    Expected<FtpReply, InternetError> PathCommand(const std::string& verb, const std::string& path) {
        if (HasLineBreak(path)) {
            lastResponse = "The name contains a line break, which FTP cannot carry: " + verb;
            return MakeUnexpected(
                Error(InternetErrorKind::Refused, kErrorInternetExtendedError, lastResponse));
        }
        return Command(verb + " " + path);
    }

    Expected<void, InternetError> Expect2xx(Expected<FtpReply, InternetError> reply) {
        if (!reply)
            return MakeUnexpected(reply.error());
        if (!Positive(*reply))
            return MakeUnexpected(Refused(*reply));
        return {};
    }

    // Passive: the server names a port on its own address, which we take from the control
    // connection whatever the reply says (a server cannot send our data elsewhere).
    // Active: we listen beside the control connection and tell the server where.
    struct DataSetup {
        FtpChannel channel;
        Socket listener;
        bool commandSent = false;
    };

    // Over TLS every exchange costs the server more than over plain FTP: a record to open and
    // one to seal, and on servers that keep the TLS session in a process of its own (vsftpd) a
    // hand-over there and back, per command and per reply. So there the commands whose answers
    // need not be seen in between travel together.
    bool Pipelines() const { return control.secure(); }

    // `command`, when given, is the transfer command: once EPSV is known to work on this
    // connection it goes out with the EPSV (`setup.commandSent`), and the server takes it up as
    // soon as the data connection comes.
    Expected<DataSetup, InternetError> PrepareData(const std::string* command = nullptr) {
        DataSetup setup;
        if (login.passive) {
            auto ahead = TakeAhead(command);
            if (!ahead)
                return MakeUnexpected(ahead.error());
            if (*ahead) {
                // A port that no longer takes connections (the server gave up waiting) costs a
                // fresh EPSV, not the upload.
                SocketAddress address = peer;
                SetPort(address, **ahead);
                if (auto socket = ConnectToAddress(address, timeouts.connect)) {
                    setup.channel = FtpChannel(std::move(*socket));
                    return setup;
                }
            }
            uint16_t port = 0;
            if (!epsvRefused) {
                const bool together = command != nullptr && epsvWorked && Pipelines();
                auto sent = Send(together ? "EPSV\r\n" + *command : std::string("EPSV"));
                if (!sent)
                    return MakeUnexpected(sent.error());
                auto reply = ReadReply(timeouts.reply, "the server's reply to EPSV");
                if (!reply)
                    return MakeUnexpected(reply.error());
                if (reply->code == 229) {
                    if (auto parsed = ParseEpsvReply(reply->text))
                        port = *parsed;
                }
                if (together && port == 0) {
                    // The command sent with it waits for a data connection that will never
                    // come, or answers at a moment of the server's choosing: this connection
                    // is out of step.
                    return MakeUnexpected(Break(Refused(*reply)));
                }
                if (port == 0)
                    epsvRefused = true;
                epsvWorked = port != 0;
                setup.commandSent = together;
            }
            if (port == 0) {
                auto reply = Command("PASV");
                if (!reply)
                    return MakeUnexpected(reply.error());
                if (reply->code != 227)
                    return MakeUnexpected(Refused(*reply));
                auto parsed = ParsePasvReply(reply->text);
                if (!parsed)
                    return MakeUnexpected(Refused(*reply));
                port = parsed->port;
            }
            SocketAddress address = peer;
            SetPort(address, port);
            auto socket = ConnectToAddress(address, timeouts.connect);
            if (!socket) {
                InternetError error = socket.error();
                if (error.kind == InternetErrorKind::CannotConnect)
                    error.kind = InternetErrorKind::Transport;
                if (error.code == kErrorInternetCannotConnect)
                    error.code = kErrorInternetConnectionAborted;
                if (setup.commandSent)
                    return MakeUnexpected(Break(std::move(error)));  // its answer is still to come
                return MakeUnexpected(std::move(error));
            }
            setup.channel = FtpChannel(std::move(*socket));
            return setup;
        }
        auto listener = ListenBeside(control.fd());
        if (!listener)
            return MakeUnexpected(listener.error());
        const SocketAddress local = LocalAddress(listener->fd());
        std::string portCommand;
        if (local.storage.ss_family == AF_INET6) {
            portCommand = "EPRT |2|" + NumericHost(local) + "|" + std::to_string(GetPort(local)) + "|";
        } else {
            std::string host = NumericHost(local);
            for (char& c : host) {
                if (c == '.')
                    c = ',';
            }
            const uint16_t port = GetPort(local);
            portCommand =
                "PORT " + host + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
        }
        auto set = Expect2xx(Command(portCommand));
        if (!set)
            return MakeUnexpected(set.error());
        setup.listener = std::move(*listener);
        return setup;
    }

    // After the server's 1xx: the data connection is ours (accepted in active mode) and, with
    // TLS, secured by resuming the control connection's session.
    Expected<void, InternetError> ConnectData(DataSetup& setup) {
        transferWatch.fd = control.fd();
        // The server may have said already that no data will come ("150" and "425" in one packet);
        // anything it sends later wakes the waits below.
        auto early = JudgeHeard(std::nullopt);
        if (!early)
            return early;
        setup.channel.Hear(&transferWatch);
        if (setup.listener.valid()) {
            auto accepted = AcceptWithin(setup.listener.fd(), peer, timeouts.connect, &transferWatch);
            if (!accepted)
                return MakeUnexpected(accepted.error());
            setup.listener.Close();
            setup.channel = FtpChannel(std::move(*accepted));
            setup.channel.Hear(&transferWatch);
        }
        if (setup.channel.tlsOffered()) {
            auto secured = setup.channel.CompleteTls(timeouts.reply);
            if (!secured)
                return MakeUnexpected(secured.error());
        } else if (control.secure()) {
            auto secured = setup.channel.StartTls(tlsContext.get(), login.server,
                                                  sessions.Take(control.ssl()).get(), timeouts.reply);
            if (!secured)
                return MakeUnexpected(secured.error());
        }
        return {};
    }

    // The final reply of a transfer.
    Expected<void, InternetError> FinalReply(const char* what) {
        auto reply = ReadReply(timeouts.reply, std::string("the server's reply to the ") + what);
        if (!reply)
            return MakeUnexpected(reply.error());
        if (!Positive(*reply))
            return MakeUnexpected(TransferFailed(*reply));
        return {};
    }

    // While a data connection waits, the control connection may bring the server's refusal (a
    // 425 in active mode, a 552 or 426 midway): it ends the wait at once. A positive reply (the
    // 226 of a listing that is still on its way) stays where FinalReply finds it, and is the
    // server's last word on the transfer: nothing after it, not even its hanging up, is heard.
    Expected<void, InternetError> HeardDuringTransfer() {
        std::optional<InternetError> ended;
        char buffer[4096];
        while (true) {
            auto n = control.Read(buffer, sizeof buffer, Millis(0));
            if (!n) {
                if (n.error().kind != InternetErrorKind::TimedOut)  // a time-out of 0: nothing more yet
                    ended = n.error();
                break;
            }
            if (*n == 0) {
                ended = Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                              "The server closed the connection");
                break;
            }
            received.append(buffer, *n);
        }
        return JudgeHeard(std::move(ended));
    }

    // What the control connection has said so far, and `ended` when it has hung up or failed.
    Expected<void, InternetError> JudgeHeard(std::optional<InternetError> ended) {
        const FtpReplyParse parse = ParseFtpReply(received);
        if (parse.status == FtpReplyStatus::Complete) {
            if (parse.reply.code >= 400)
                return MakeUnexpected(TransferFailed(parse.reply));
            transferWatch.fd = -1;
            return {};
        }
        if (ended)
            return MakeUnexpected(std::move(*ended));
        return {};
    }

    // The steps every transfer shares: a data port, the command, its 1xx answer, the data
    // connection. `what` names the transfer in the message for an answer out of order.
    Expected<DataSetup, InternetError> OpenTransfer(const std::string& command, const char* what) {
        auto setup = PrepareData(&command);
        if (!setup)
            return MakeUnexpected(setup.error());
        if (!setup->commandSent) {
            auto sent = Send(command);
            if (!sent)
                return MakeUnexpected(sent.error());
        }
        // A passive data connection is ours already: its TLS greeting goes out with the command,
        // and the server's answer to it comes with (or right after) the 1xx, a round trip less
        // per transfer. The server reads it once it starts TLS there; a refused command never
        // reads it, and its reply says so below.
        std::optional<InternetError> offerFailed;
        if (control.secure() && !setup->listener.valid()) {
            auto offered = setup->channel.OfferTls(tlsContext.get(), login.server,
                                                   sessions.Take(control.ssl()).get(), timeouts.reply);
            if (!offered)
                offerFailed = offered.error();
        }
        auto reply = ReadReply(timeouts.reply, "the server's reply to " + Verb(command));
        if (!reply)
            return MakeUnexpected(reply.error());
        if (offerFailed && Preliminary(*reply))
            return MakeUnexpected(AfterFailedTransfer(*setup, *offerFailed, what));
        if (!Preliminary(*reply)) {
            if (reply->code >= 400)
                return MakeUnexpected(Refused(*reply));
            return MakeUnexpected(Break(
                Error(InternetErrorKind::Transport, kErrorInternetConnectionAborted,
                      std::string("The server answered the ") + what + " out of order: " + reply->text)));
        }
        auto connected = ConnectData(*setup);
        if (!connected)
            return MakeUnexpected(AfterFailedTransfer(*setup, connected.error(), what));
        return setup;
    }

    // A transfer that failed: the server still answers it. Its answer, when it refuses, is the
    // reason (what we saw was only the data connection ending); reading it also keeps the
    // control connection in step, or shows it broken. After a time-out the server gets only a
    // moment more, so that a failure costs one time-out, not two.
    InternetError AfterFailedTransfer(DataSetup& setup, InternetError error, const char* what) {
        setup.channel.Close();
        setup.listener.Close();
        const Millis wait = error.kind == InternetErrorKind::TimedOut
                                ? std::min(timeouts.reply, kAfterTimeoutGrace)
                                : timeouts.reply;
        auto reply = ReadReply(wait, std::string("the server's reply to the ") + what);
        if (!reply)
            return error;
        if (Preliminary(*reply)) {
            broken = true;  // its final reply is still to come, and would answer our next command
            return error;
        }
        // A TLS failure seen here (a certificate not trusted) says more than the server's word
        // that the handshake failed.
        if (reply->code >= 400 && error.kind != InternetErrorKind::Tls)
            return TransferFailed(*reply);
        return error;
    }

    Expected<void, InternetError> Login() {
        auto greeting = ReadReply(timeouts.reply, "the server's greeting");
        while (greeting && Preliminary(*greeting))
            greeting = ReadReply(timeouts.reply, "the server's greeting");  // 120: ready soon
        if (!greeting)
            return MakeUnexpected(greeting.error());
        if (!Positive(*greeting))
            return MakeUnexpected(Refused(*greeting));

        if (login.tls == FtpTls::Explicit) {
            auto reply = Command("AUTH TLS");
            if (!reply)
                return MakeUnexpected(reply.error());
            if (reply->code != 234) {
                return MakeUnexpected(Error(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                            "The server does not offer TLS: " + reply->text, reply->code));
            }
            // Nothing may follow the go-ahead before the handshake: bytes that came with it are
            // unprotected, and read later they would pass for protected replies (whoever sits in
            // the middle can add a "230" to log us in unseen).
            if (!received.empty()) {
                return MakeUnexpected(
                    Break(Error(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                "The server sent unprotected data after agreeing to TLS; it may have been "
                                "added on the way")));
            }
            auto secured = control.StartTls(tlsContext.get(), login.server, nullptr, timeouts.reply);
            if (!secured)
                return MakeUnexpected(Break(secured.error()));
        }

        if (HasLineBreak(login.username)) {
            return MakeUnexpected(Error(InternetErrorKind::LoginRefused, kErrorInternetLoginFailure,
                                        "The user name contains a line break, which FTP cannot carry"));
        }
        auto user = Command("USER " + login.username);
        if (!user)
            return MakeUnexpected(user.error());
        if (user->code == 331 || user->code == 332) {
            // Never PathCommand or an error text for this one: the password stays out of every text.
            if (HasLineBreak(login.password)) {
                return MakeUnexpected(Error(InternetErrorKind::LoginRefused, kErrorInternetLoginFailure,
                                            "The password contains a line break"));
            }
            user = Command("PASS " + login.password);
            if (!user)
                return MakeUnexpected(user.error());
        }
        login.password.assign(login.password.size(), '\0');
        login.password.clear();
        if (user->code != 230 && user->code != 202) {
            return MakeUnexpected(
                Error(InternetErrorKind::LoginRefused, kErrorInternetLoginFailure, user->text, user->code));
        }

        // Sent together: each has one possible answer and none depends on another's.
        std::string batch;
        int replies = 1;
        if (control.secure()) {
            batch = "PBSZ 0\r\nPROT P\r\n";
            replies += 2;
        }
        batch += "TYPE I";
        auto sent = Send(batch);
        if (!sent)
            return sent;
        static const char* const kVerbs[] = {"PBSZ", "PROT", "TYPE"};
        for (int i = 0; i < replies; ++i) {
            auto reply =
                ReadReply(timeouts.reply, std::string("the server's reply to ") + kVerbs[3 - replies + i]);
            if (!reply)
                return MakeUnexpected(reply.error());
            if (!Positive(*reply)) {
                const bool tlsStep = i < replies - 1;
                if (tlsStep) {
                    return MakeUnexpected(Error(InternetErrorKind::Tls, kErrorInternetSecurityChannelError,
                                                "The server refused to protect the data: " + reply->text,
                                                reply->code));
                }
                return MakeUnexpected(Refused(*reply));
            }
        }
        return {};
    }

    void Quit() {
        if (broken || control.fd() < 0)
            return;
        if (Send("QUIT"))
            (void)ReadReply(std::min(timeouts.reply, kQuitTimeout), "the server's reply to QUIT");
        if (control.ssl() && !broken)
            SSL_shutdown(control.ssl());
        control.Close();
    }
};

FtpConnection::FtpConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FtpConnection::~FtpConnection() {
    if (impl_)
        impl_->Quit();
}

Expected<std::unique_ptr<FtpConnection>, InternetError> FtpConnection::Open(const FtpLogin& login,
                                                                            const FtpTimeouts& timeouts) {
    auto impl = std::make_unique<Impl>();
    impl->login = login;
    impl->timeouts = timeouts;
    if (login.tls != FtpTls::None) {
        auto context = MakeTlsContext(login.verifyCertificate);
        if (!context)
            return MakeUnexpected(context.error());
        impl->tlsContext = std::move(*context);
        impl->sessions.Attach(impl->tlsContext.get());
    }
    const uint16_t port = login.port != 0 ? login.port : (login.tls == FtpTls::Implicit ? 990 : 21);
    auto socket = ConnectToHost(login.server, port, timeouts.connect);
    if (!socket)
        return MakeUnexpected(socket.error());
    impl->peer = PeerAddress(socket->fd());
    impl->control = FtpChannel(std::move(*socket));
    impl->transferWatch = {impl->control.fd(), [raw = impl.get()] { return raw->HeardDuringTransfer(); }};
    if (login.tls == FtpTls::Implicit) {
        auto secured = impl->control.StartTls(impl->tlsContext.get(), login.server, nullptr, timeouts.reply);
        if (!secured)
            return MakeUnexpected(secured.error());
    }
    auto loggedIn = impl->Login();
    if (!loggedIn) {
        impl->Quit();
        return MakeUnexpected(loggedIn.error());
    }
    return std::unique_ptr<FtpConnection>(new FtpConnection(std::move(impl)));
}

bool FtpConnection::OpensAhead() const {
    return impl_->OpensAhead();
}

void FtpConnection::OpenAhead(const std::string& remotePath) {
    Impl& c = *impl_;
    c.aheadPath.clear();
    // One ahead at a time, and only where EPSV has worked: its answer then is all but sure.
    if (!c.OpensAhead() || c.aheadAwaited || c.aheadPort || HasLineBreak(remotePath))
        return;
    if (c.Send("EPSV")) {
        c.aheadAwaited = true;
        c.aheadPath = remotePath;
    }
}

void FtpConnection::DropAhead() {
    Impl& c = *impl_;
    c.aheadPath.clear();
    // Its reply is read now, so that between commands nothing waits unread: that would be taken
    // for the server's goodbye.
    (void)c.CollectAhead(c.timeouts.reply);
    c.aheadPort.reset();
}

bool FtpConnection::StillOpen() const {
    if (impl_->broken || !impl_->received.empty())
        return false;
    // Between commands a server has nothing to send: anything readable is its goodbye.
    pollfd pfd{impl_->control.fd(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&pfd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

Expected<std::string, InternetError> FtpConnection::CurrentDirectory() {
    if (impl_->knownDirectory && !impl_->broken)
        return *impl_->knownDirectory;
    auto reply = impl_->Command("PWD");
    if (!reply)
        return MakeUnexpected(reply.error());
    if (!Positive(*reply))
        return MakeUnexpected(Refused(*reply));
    auto path = ParsePwdReply(reply->text);
    if (!path)
        return MakeUnexpected(Refused(*reply));
    impl_->knownDirectory = *path;
    return *path;
}

Expected<void, InternetError> FtpConnection::SetCurrentDirectory(const std::string& path) {
    auto entered = impl_->Expect2xx(impl_->PathCommand("CWD", path));
    if (entered && !path.empty() && path.front() == '/')
        impl_->knownDirectory = path;
    else if (entered)
        impl_->knownDirectory.reset();  // relative: only the server knows where we are now
    return entered;
}

Expected<void, InternetError> FtpConnection::CreateDirectory(const std::string& path) {
    return impl_->Expect2xx(impl_->PathCommand("MKD", path));
}

Expected<void, InternetError> FtpConnection::RemoveDirectory(const std::string& path) {
    // It may have been the current directory.
    impl_->knownDirectory.reset();
    return impl_->Expect2xx(impl_->PathCommand("RMD", path));
}

Expected<void, RenameError> FtpConnection::Rename(const std::string& from, const std::string& to) {
    Impl& c = *impl_;
    if (c.Pipelines() && !HasLineBreak(from) && !HasLineBreak(to)) {
        // RNTO goes with its RNFR. An RNFR refused leaves no rename under way, and the RNTO
        // behind it is refused as out of sequence, changing nothing; its answer is read and
        // the RNFR's kept as the reason.
        auto sent = c.Send("RNFR " + from + "\r\nRNTO " + to);
        if (!sent)
            return MakeUnexpected(RenameError{sent.error()});
        auto accepted = c.ReadReply(c.timeouts.reply, "the server's reply to RNFR");
        if (!accepted)
            return MakeUnexpected(RenameError{accepted.error()});
        auto renamed = c.ReadReply(c.timeouts.reply, "the server's reply to RNTO");
        if (accepted->code != 350) {
            c.lastResponse = accepted->text;
            return MakeUnexpected(RenameError{Refused(*accepted)});
        }
        if (!renamed)
            return MakeUnexpected(RenameError{renamed.error(), true});
        if (!Positive(*renamed))
            return MakeUnexpected(RenameError{Refused(*renamed), true});
        return {};
    }
    // 350 is the one answer that lets RNTO follow; anything else, even a 2xx, leaves no rename
    // under way for RNTO to complete.
    auto accepted = impl_->PathCommand("RNFR", from);
    if (!accepted)
        return MakeUnexpected(RenameError{accepted.error()});
    if (accepted->code != 350)
        return MakeUnexpected(RenameError{Refused(*accepted)});
    auto renamed = impl_->Expect2xx(impl_->PathCommand("RNTO", to));
    if (!renamed)
        return MakeUnexpected(RenameError{renamed.error(), true});
    return {};
}

Expected<void, InternetError> FtpConnection::DeleteFile(const std::string& path) {
    return impl_->Expect2xx(impl_->PathCommand("DELE", path));
}

Expected<void, InternetError> FtpConnection::SetMode(const std::string& path, uint32_t mode,
                                                     ModeMoment moment) {
    if (moment == ModeMoment::kPartFile) {
        return {};
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", mode & 07777u);
    return impl_->Expect2xx(impl_->PathCommand(std::string("SITE CHMOD ") + octal, path));
}

Expected<void, InternetError> FtpConnection::PutFile(const std::string& localPath,
                                                     const std::string& remotePath,
                                                     std::atomic<uint64_t>* sentBytes) {
    Impl& c = *impl_;
    FileDescriptor file{::open(localPath.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool missing = file.fd < 0 && (errno == ENOENT || errno == ENOTDIR);
        return MakeUnexpected(
            Error(InternetErrorKind::LocalFile, missing ? kErrorFileNotFound : kErrorAccessDenied,
                  (missing ? "The local file is missing: " : "The local file cannot be read: ") +
                      ShownName(localPath)));
    }
    if (HasLineBreak(remotePath)) {
        return MakeUnexpected(c.PathCommand("STOR", remotePath).error());
    }
    auto setup = c.OpenTransfer("STOR " + remotePath, "upload");
    if (!setup)
        return MakeUnexpected(setup.error());
    auto sent = setup->channel.SendFile(file.fd, static_cast<uint64_t>(info.st_size),
                                        c.timeouts.transferStall, sentBytes);
    if (!sent)
        return MakeUnexpected(c.AfterFailedTransfer(*setup, sent.error(), "upload"));
    auto finished = setup->channel.Finish(c.timeouts.transferStall);
    if (!finished)
        return MakeUnexpected(c.AfterFailedTransfer(*setup, finished.error(), "upload"));
    return c.FinalReply("upload");
}

Expected<std::vector<RemoteEntry>, InternetError> FtpConnection::List() {
    Impl& c = *impl_;
    if (c.mlst < 0) {
        auto feat = c.Command("FEAT");
        if (!feat)
            return MakeUnexpected(feat.error());
        c.mlst = Positive(*feat) && FeatListsFeature(feat->text, "MLST") ? 1 : 0;
    }
    auto setup = c.OpenTransfer(c.mlst ? "MLSD" : "LIST", "listing");
    if (!setup)
        return MakeUnexpected(setup.error());
    std::string text;
    char buffer[65536];
    while (true) {
        auto n = setup->channel.Read(buffer, sizeof buffer, c.timeouts.transferStall);
        if (!n)
            return MakeUnexpected(c.AfterFailedTransfer(*setup, n.error(), "listing"));
        if (*n == 0)
            break;
        text.append(buffer, *n);
    }
    auto finished = setup->channel.Finish(c.timeouts.transferStall);
    if (!finished)
        return MakeUnexpected(c.AfterFailedTransfer(*setup, finished.error(), "listing"));
    auto final = c.FinalReply("listing");
    if (!final)
        return MakeUnexpected(final.error());
    auto entries = ParseListing(text, c.mlst == 1, static_cast<int64_t>(std::time(nullptr)));
    // "/" separates folders: a listed name that holds one points somewhere else, and whoever
    // trusts the listing (the folder picker enters what it shows) would be led there.
    for (const RemoteEntry& entry : entries) {
        if (entry.name.find('/') != std::string::npos) {
            return MakeUnexpected(
                Error(InternetErrorKind::Transport, kErrorInternetInvalidServerResponse,
                      "The server listed a name with \"/\" in it, which no folder can hold: " + entry.name));
        }
    }
    return entries;
}

const std::string& FtpConnection::LastResponse() const {
    return impl_->lastResponse;
}

}  // namespace harrowdale
