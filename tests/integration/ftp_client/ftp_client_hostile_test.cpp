// Servers that lie, cut transfers short or fall silent: what the client refuses to believe, the
// reasons its errors carry, and that a failure costs one time-out, never two.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "ftp/ftp_client.h"
#include "ftp/ftp_socket.h"
#include "remote/remote_browser.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using test::FtpTestServer;
using test::PyftpdlibOptions;
using test::ServerTls;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <class T>
std::string Describe(const Expected<T, InternetError>& result) {
    if (result)
        return "succeeded";
    return std::to_string(result.error().code) + " " + result.error().text;
}

class FtpClientHostile : public testing::Test {
protected:
    std::string MakeLocal(const std::string& name, size_t size) {
        const std::string path = local_.path() + "/" + name;
        test::WriteLocalFile(path, std::string(size, 'h'));
        return path;
    }

    static FtpTimeouts Timeouts(Millis connect, Millis reply, Millis stall) {
        FtpTimeouts timeouts;
        timeouts.connect = connect;
        timeouts.reply = reply;
        timeouts.transferStall = stall;
        return timeouts;
    }

    test::TrustTestCertificate trust_;
    test::TempDir local_;
};

TEST_F(FtpClientHostile, BytesSentWithTheGoAheadForTlsFailTheConnection) {
    // Whoever sits in the middle can append "230" to the server's "234": read after the
    // handshake it would pass for a protected reply and log us in unseen.
    auto server = FtpTestServer::StartPyftpdlib({.tls = ServerTls::Explicit, .authTlsExtra = true});
    auto opened = FtpConnection::Open(server->Login(), Timeouts(5s, 5s, 5s));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, InternetErrorKind::Tls) << Describe(opened);
    EXPECT_EQ(opened.error().code, kErrorInternetSecurityChannelError) << Describe(opened);
    EXPECT_FALSE(opened.error().Retryable());
    EXPECT_EQ(server->Log().find("USER"), std::string::npos) << server->Log();
}

TEST_F(FtpClientHostile, AUserNameWithALineBreakIsNeverSent) {
    auto server = FtpTestServer::StartPyftpdlib();
    FtpLogin login = server->Login();
    // Sent as it is, the name would log in by itself and make a folder before our PASS.
    login.username += "\r\nPASS " + login.password + "\r\nMKD /injected";
    auto opened = FtpConnection::Open(login, Timeouts(5s, 5s, 5s));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, InternetErrorKind::LoginRefused) << Describe(opened);
    EXPECT_EQ(opened.error().code, kErrorInternetLoginFailure);
    EXPECT_EQ(opened.error().text.find(login.password), std::string::npos) << opened.error().text;
    EXPECT_FALSE(std::filesystem::exists(server->LocalPath("/injected")));
}

TEST_F(FtpClientHostile, AnAccountWithAnUnknownSecuritySettingNeverLogsIn) {
    auto server = FtpTestServer::StartPyftpdlib();
    const FtpLogin login = server->Login();
    Account account;
    account.server = login.server;
    account.port = login.port;
    account.username = login.username;
    account.password = login.password;
    account.passive = true;
    account.tls = 7;  // a hand-edited store
    RemoteBrowser browser(Timeouts(5s, 5s, 5s));
    auto connected = browser.Connect(account);
    ASSERT_FALSE(connected) << "connected in plain FTP";
    EXPECT_EQ(connected.error().code, kErrorInternetInvalidOption) << Describe(connected);
    EXPECT_EQ(server->Log().find("logged in"), std::string::npos) << server->Log();
}

TEST_F(FtpClientHostile, NameLookupEndsAtTheTimeOut) {
    // A resolver that answers only when told to, long after the time-out.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    NameLookup stuck = [released](const char* host, const char* service, const addrinfo* hints,
                                  addrinfo** found) {
        released.wait();
        return ::getaddrinfo(host, service, hints, found);
    };
    auto connected = ConnectToHost("slow.example", 21, 200ms, stuck);
    release->set_value();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().kind, InternetErrorKind::TimedOut) << Describe(connected);
    EXPECT_EQ(connected.error().code, kErrorInternetTimeout);
    EXPECT_NE(connected.error().text.find("slow.example"), std::string::npos) << connected.error().text;

    // The system's own resolver still finds a server.
    auto server = FtpTestServer::StartPyftpdlib();
    auto reached = ConnectToHost("localhost", server->port(), 10s);
    EXPECT_TRUE(reached) << Describe(reached);
}

TEST_F(FtpClientHostile, AListingMustEndWithTheTlsGoodbye) {
    // Without close_notify nobody can tell a whole listing from one cut short in transit.
    auto server = FtpTestServer::StartPyftpdlib({.tls = ServerTls::Explicit, .noCloseNotify = true});
    test::WriteLocalFile(server->LocalPath("/present.txt"), "here");
    auto connection = FtpConnection::Open(server->Login(), Timeouts(5s, 5s, 5s));
    ASSERT_TRUE(connection) << Describe(connection);
    auto listing = (*connection)->List();
    ASSERT_FALSE(listing) << listing->size() << " entries";
    EXPECT_EQ(listing.error().kind, InternetErrorKind::Transport) << Describe(listing);
    EXPECT_NE(listing.error().text.find("close_notify"), std::string::npos) << listing.error().text;
}

TEST_F(FtpClientHostile, AListedNameWithASlashFailsTheListing) {
    auto server = FtpTestServer::StartPyftpdlib({.slashNames = true});
    test::WriteLocalFile(server->LocalPath("/present.txt"), "here");
    auto connection = FtpConnection::Open(server->Login(), Timeouts(5s, 5s, 5s));
    ASSERT_TRUE(connection) << Describe(connection);
    auto listing = (*connection)->List();
    ASSERT_FALSE(listing) << listing->size() << " entries";
    EXPECT_EQ(listing.error().code, kErrorInternetInvalidServerResponse) << Describe(listing);
    EXPECT_NE(listing.error().text.find("../escape/passwd"), std::string::npos) << listing.error().text;
    // The lie is the server's, not the connection's.
    EXPECT_TRUE((*connection)->CreateDirectory("/still-usable")) << (*connection)->LastResponse();
}

TEST_F(FtpClientHostile, TransfersEndedByTheServerCarryItsReply) {
    const std::string file = MakeLocal("big.bin", 16 * 1024 * 1024);
    const struct {
        const char* what;
        PyftpdlibOptions options;
        InternetErrorKind kind;
        int replyCode;
        const char* reply;
    } cases[] = {
        {"426, data reset",
         {.abortUpload426 = true},
         InternetErrorKind::Transport,
         426,
         "426 Connection closed; transfer aborted."},
        {"552, data reset",
         {.abortUpload552 = true},
         InternetErrorKind::Refused,
         552,
         "552 Requested file action aborted: storage allocation exceeded."},
        // Nothing breaks on the data side: only the control connection tells.
        {"552, data left open",
         {.fullMidway = true},
         InternetErrorKind::Refused,
         552,
         "552 Requested file action aborted: storage allocation exceeded."},
        // The refusal is the server's last word: its hanging up must not turn it into a lost
        // connection, which would be tried again for ever.
        {"552, then the server hangs up",
         {.fullHangup = true},
         InternetErrorKind::Refused,
         552,
         "552 Requested file action aborted: storage allocation exceeded."},
    };
    for (ServerTls tls : {ServerTls::None, ServerTls::Explicit}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (tls == ServerTls::None ? ", plain" : ", TLS"));
            PyftpdlibOptions options = c.options;
            options.tls = tls;
            auto server = FtpTestServer::StartPyftpdlib(options);
            // Waits far longer than the test may take: only hearing the server ends them in time.
            auto connection = FtpConnection::Open(server->Login(), Timeouts(10s, 10s, 600s));
            ASSERT_TRUE(connection) << Describe(connection);
            auto put = (*connection)->PutFile(file, "/big.bin");
            ASSERT_FALSE(put);
            EXPECT_EQ(put.error().kind, c.kind) << Describe(put);
            EXPECT_EQ(put.error().replyCode, c.replyCode) << Describe(put);
            EXPECT_EQ(put.error().text, c.reply);
            EXPECT_EQ(put.error().Retryable(), c.replyCode < 500);
            EXPECT_EQ((*connection)->LastResponse(), c.reply);
        }
    }
}

TEST_F(FtpClientHostile, AGreetingRefusalCarriesItsReply) {
    auto server = FtpTestServer::StartPyftpdlib({.greeting421 = true});
    auto opened = FtpConnection::Open(server->Login(), Timeouts(5s, 5s, 5s));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().replyCode, 421) << Describe(opened);
    EXPECT_EQ(opened.error().text, "421 Too many connections, try again later.");
    EXPECT_TRUE(opened.error().Retryable());
}

// Implicit TLS against a server that turns the connection away before any TLS: a "421" in plain
// text where the handshake should be, or a hang-up. That is a refused connection, which may pass
// (the account waits and tries again), not a TLS failure that gives the file up.
TEST_F(FtpClientHostile, AnImplicitTlsHandshakeMetByARefusalIsARefusedConnection) {
    auto plain421 = FtpTestServer::StartPyftpdlib({.tls = ServerTls::Implicit, .greeting421 = true});
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Takes one connection and closes it without a byte.
    auto hangUp = std::async(std::launch::async, [listener] {
        const int accepted = ::accept(listener, nullptr, nullptr);
        if (accepted >= 0) {
            ::close(accepted);
        }
    });

    FtpLogin hangingUp = plain421->Login();
    hangingUp.port = ntohs(address.sin_port);
    for (const FtpLogin& login : {plain421->Login(), hangingUp}) {
        SCOPED_TRACE(login.port);
        auto opened = FtpConnection::Open(login, Timeouts(5s, 5s, 5s));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, InternetErrorKind::CannotConnect) << Describe(opened);
        EXPECT_EQ(opened.error().code, kErrorInternetCannotConnect) << Describe(opened);
    }
    hangUp.get();
    ::close(listener);
}

TEST_F(FtpClientHostile, ASilentServerAfterThe150CostsOneTimeOut) {
    auto server = FtpTestServer::StartPyftpdlib({.silentAfter150 = true});
    // Only the stall is short: waiting out the reply time-out as well would take far longer
    // than the limit below.
    auto connection = FtpConnection::Open(server->Login(), Timeouts(10s, 600s, 1500ms));
    ASSERT_TRUE(connection) << Describe(connection);
    const auto started = Clock::now();
    auto listing = (*connection)->List();
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().kind, InternetErrorKind::TimedOut) << Describe(listing);
    EXPECT_NE(listing.error().text.find("Time-out waiting for"), std::string::npos) << listing.error().text;
    // Generous: only a second wait fails this.
    EXPECT_LT(Clock::now() - started, 120s);

    // The late reply could be taken for the answer to the next command: nothing more is sent.
    auto again = (*connection)->List();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, InternetErrorKind::Transport) << Describe(again);
}

TEST_F(FtpClientHostile, A425WhileWaitingForTheActiveDataConnectionIsHeard) {
    auto server = FtpTestServer::StartPyftpdlib({.active425 = true});
    FtpLogin login = server->Login();
    login.passive = false;
    // The server never connects: only its 425 ends the wait before the time-out.
    auto connection = FtpConnection::Open(login, Timeouts(600s, 10s, 10s));
    ASSERT_TRUE(connection) << Describe(connection);
    const std::string file = MakeLocal("f.txt", 100);
    auto put = (*connection)->PutFile(file, "/f.txt");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().kind, InternetErrorKind::Refused) << Describe(put);
    EXPECT_EQ(put.error().replyCode, 425);
    EXPECT_EQ(put.error().text, "425 Can't open data connection.");
    EXPECT_TRUE(put.error().Retryable());
    // The connection is in step: the next transfer is answered the same way.
    auto listing = (*connection)->List();
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().replyCode, 425) << Describe(listing);
}

}  // namespace
}  // namespace harrowdale
