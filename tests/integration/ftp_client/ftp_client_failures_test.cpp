// How the FTP client reports what goes wrong: refusals, broken transfers, silent servers, and
// certificates it must not trust.

#include <gtest/gtest.h>

#include <chrono>

#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using test::FtpTestServer;
using test::ServerTls;
using namespace std::chrono_literals;

// Opens FtpConnection against local test servers, many started with one fault switched on, and
// checks the InternetError that comes back: its kind, its code, whether it is Retryable and, for
// refusals, the server's reply. Errors arrive as values in Expected, so each test asserts on a
// result before it reads error() or uses the connection. Every connection here opens with these
// short time-outs, so a silent server costs about 1.5 seconds per wait, not a long stall.
FtpTimeouts ShortTimeouts() {
    FtpTimeouts timeouts;
    timeouts.connect = 3000ms;
    timeouts.reply = 1500ms;
    timeouts.transferStall = 1500ms;
    return timeouts;
}

// Works for the result of any call, since T is never looked at, and error() is read only when
// there is one. The assertions stream it in, so it runs only when a check fails.
template <class T>
std::string Describe(const Expected<T, InternetError>& result) {
    if (result)
        return "succeeded";
    return std::to_string(result.error().code) + " " + result.error().text;
}

// Each TEST_F gets its own fixture object and so its own local_ directory, which lets tests reuse
// names such as f.txt.
class FtpClientFailures : public testing::Test {
protected:
    test::TempDir local_;
    // Puts the block number in the first byte of each 4096-byte block, so a lost or swapped block
    // shows up when the arrived file is compared. A size of 10 gives byte 0 and nine x's; at 16
    // MiB the number wraps every 256 blocks, so the pattern repeats each 1 MiB.
    std::string MakeLocal(const std::string& name, size_t size) {
        std::string content(size, 'x');
        for (size_t i = 0; i < size; i += 4096)
            content[i] = static_cast<char>(i / 4096);
        const std::string path = local_.path() + "/" + name;
        test::WriteLocalFile(path, content);
        return path;
    }
};

TEST_F(FtpClientFailures, OpenFailuresCarryTheirWinInetCodes) {
    auto server = FtpTestServer::StartPyftpdlib();
    FtpLogin wrongPassword = server->Login();
    wrongPassword.password = "not the password";
    FtpLogin unknownHost = server->Login();
    unknownHost.server = "no-such-host.invalid";
    // Taken before the stop, so the login still names the port that is about to close.
    FtpLogin nobodyListens = server->Login();
    server->Stop();  // its port is now closed
    FtpLogin emptyHost = nobodyListens;
    emptyHost.server = "";

    auto running = FtpTestServer::StartPyftpdlib();
    // The login was copied from the server that has since stopped. Without the running server's
    // port this case would end as CannotConnect and never reach the password check.
    wrongPassword.port = running->port();

    const struct {
        const char* what;
        FtpLogin login;
        InternetErrorKind kind;
        uint32_t code;
    } cases[] = {
        {"wrong password", wrongPassword, InternetErrorKind::LoginRefused, kErrorInternetLoginFailure},
        {"unknown host", unknownHost, InternetErrorKind::NameNotResolved, kErrorInternetNameNotResolved},
        {"empty host", emptyHost, InternetErrorKind::NameNotResolved, kErrorInternetNameNotResolved},
        {"nobody listens", nobodyListens, InternetErrorKind::CannotConnect, kErrorInternetCannotConnect},
    };
    for (const auto& c : cases) {
        auto opened = FtpConnection::Open(c.login, ShortTimeouts());
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error().kind, c.kind) << c.what << ": " << Describe(opened);
        EXPECT_EQ(opened.error().code, c.code) << c.what << ": " << Describe(opened);
        // Holds for all four cases, even for nobody listening: a failed connect does not count as
        // retryable here, while the time-outs and dropped transfers below do.
        EXPECT_FALSE(opened.error().Retryable()) << c.what;
        // Error text may end up in output or logs, so the password must not appear in it.
        EXPECT_EQ(opened.error().text.find("not the password"), std::string::npos) << c.what;
    }
}

TEST_F(FtpClientFailures, RefusalsAreExtendedErrorsWithTheServersReply) {
    const std::string file = MakeLocal("f.txt", 10);
    {
        auto server = FtpTestServer::StartPyftpdlib({.stor552 = true});
        auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
        ASSERT_TRUE(connection) << Describe(connection);
        auto put = (*connection)->PutFile(file, "/f.txt");
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().code, kErrorInternetExtendedError);
        // The general code says only that the server refused; the FTP reply number travels beside
        // it in replyCode, and LastResponse() keeps the full line.
        EXPECT_EQ(put.error().replyCode, 552);
        EXPECT_FALSE(put.error().Retryable());
        EXPECT_EQ((*connection)->LastResponse(),
                  "552 Requested file action aborted: storage allocation exceeded.");
        // The refusal leaves the connection usable.
        EXPECT_TRUE((*connection)->CurrentDirectory()) << (*connection)->LastResponse();
    }
    {
        auto server = FtpTestServer::StartPyftpdlib({.refuseMkd = true});
        // One server serves both halves: this login may not write, so the upload is refused, and
        // the writer below meets refuseMkd.
        auto connection = FtpConnection::Open(server->ReadOnlyLogin(), ShortTimeouts());
        ASSERT_TRUE(connection) << Describe(connection);
        auto put = (*connection)->PutFile(file, "/f.txt");
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().code, kErrorInternetExtendedError);
        EXPECT_EQ(put.error().replyCode, 550);
        EXPECT_EQ((*connection)->LastResponse().substr(0, 4), "550 ");
        auto writer = FtpConnection::Open(server->Login(), ShortTimeouts());
        ASSERT_TRUE(writer) << Describe(writer);
        auto mkd = (*writer)->CreateDirectory("/a");
        ASSERT_FALSE(mkd);
        EXPECT_EQ(mkd.error().code, kErrorInternetExtendedError);
        EXPECT_EQ((*writer)->LastResponse(), "550 Create directory operation failed.");
    }
}

TEST_F(FtpClientFailures, NamesWithLineBreaksNeverReachTheServer) {
    auto server = FtpTestServer::StartPyftpdlib();
    auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
    ASSERT_TRUE(connection) << Describe(connection);
    const std::string file = MakeLocal("f.txt", 10);
    // Were the line break sent, the server would run DELE as a command of its own.
    test::WriteLocalFile(server->LocalPath("/victim"), "keep me");
    // CR LF ends an FTP command, so this name sent as it stands would become two commands, the
    // second deleting the victim file.
    auto put = (*connection)->PutFile(file, "/x\r\nDELE /victim");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().code, kErrorInternetExtendedError);
    EXPECT_FALSE(put.error().Retryable());
    // A lone LF here and a lone CR below must be refused as well, not just the pair.
    EXPECT_FALSE((*connection)->CreateDirectory("/d\nDELE /victim"));
    EXPECT_FALSE((*connection)->SetCurrentDirectory("/\rDELE /victim"));
    EXPECT_EQ(test::ReadLocalFile(server->LocalPath("/victim")), "keep me");
    // The connection still works after three refused names, so none of them put it out of step
    // with the server.
    EXPECT_TRUE((*connection)->PutFile(file, "/fine.txt"));
}

TEST_F(FtpClientFailures, DroppedDataConnectionIsRetryableAndTheNextTryArrives) {
    for (ServerTls tls : {ServerTls::None, ServerTls::Explicit}) {
        SCOPED_TRACE(tls == ServerTls::None ? "plain" : "TLS");
        test::TrustTestCertificate trust;
        // The drop happens once per server, so the second upload must go to this same server to
        // show that a retry succeeds.
        auto server = FtpTestServer::StartPyftpdlib({.tls = tls, .dropDataOnce = true});
        const std::string file = MakeLocal("big.bin", 16 * 1024 * 1024);
        {
            auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
            ASSERT_TRUE(connection) << Describe(connection);
            auto put = (*connection)->PutFile(file, "/big.bin");
            ASSERT_FALSE(put);
            EXPECT_EQ(put.error().kind, InternetErrorKind::Transport) << Describe(put);
            // A connection cut by the peer can surface as either code, so both are accepted;
            // callers should rely on the kind and Retryable().
            EXPECT_TRUE(put.error().code == kErrorInternetConnectionAborted ||
                        put.error().code == kErrorInternetConnectionReset)
                << Describe(put);
            EXPECT_TRUE(put.error().Retryable());
        }
        // A later pass opens a new connection and the file arrives whole.
        auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
        ASSERT_TRUE(connection) << Describe(connection);
        auto put = (*connection)->PutFile(file, "/big.bin");
        ASSERT_TRUE(put) << Describe(put);
        EXPECT_EQ(test::ReadLocalFile(server->LocalPath("/big.bin")), test::ReadLocalFile(file));
    }
}

TEST_F(FtpClientFailures, SilentServersTimeOutInsteadOfHanging) {
    {
        auto server = FtpTestServer::StartPyftpdlib({.silentGreeting = true});
        const auto started = std::chrono::steady_clock::now();
        auto opened = FtpConnection::Open(server->Login(), ShortTimeouts());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, InternetErrorKind::TimedOut);
        EXPECT_EQ(opened.error().code, kErrorInternetTimeout);
        EXPECT_TRUE(opened.error().Retryable());
        // Generous: only a hang fails this.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    }
    {
        // Login completes before the silence starts, so Open succeeds and it is PutFile that runs
        // into the time-out.
        auto server = FtpTestServer::StartPyftpdlib({.silentAfterLogin = true});
        auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
        ASSERT_TRUE(connection) << Describe(connection);
        const std::string file = MakeLocal("f.txt", 10);
        auto put = (*connection)->PutFile(file, "/f.txt");
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().code, kErrorInternetTimeout) << Describe(put);
        // The connection is out of step now: later calls fail at once, never wait again.
        const auto started = std::chrono::steady_clock::now();
        // A late answer to the upload could be taken for the answer to this call, so the client
        // must not go on reading replies.
        auto pwd = (*connection)->CurrentDirectory();
        ASSERT_FALSE(pwd);
        // Transport, not TimedOut, because this call gave up without waiting.
        EXPECT_EQ(pwd.error().kind, InternetErrorKind::Transport);
        // A wait for a reply would last the whole reply time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, ShortTimeouts().reply);
    }
}

TEST_F(FtpClientFailures, SelfSignedCertificateIsTrustedOnlyWhenToldTo) {
    for (ServerTls tls : {ServerTls::Explicit, ServerTls::Implicit}) {
        SCOPED_TRACE(tls == ServerTls::Explicit ? "explicit" : "implicit");
        auto pyftpdlib = FtpTestServer::StartPyftpdlib({.tls = tls});
        auto vsftpd = FtpTestServer::StartVsftpd({.tls = tls});
        for (const FtpTestServer* server : {pyftpdlib.get(), vsftpd.get()}) {
            {
                // Clears the variable OpenSSL reads for its trusted certificates. The inner block
                // ends this override before TrustTestCertificate is set up, so the two do not
                // overlap.
                test::ScopedEnv noTrust("SSL_CERT_FILE", std::nullopt);
                auto refused = FtpConnection::Open(server->Login(), ShortTimeouts());
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.error().kind, InternetErrorKind::Tls);
                EXPECT_EQ(refused.error().code, kErrorInternetInvalidCa) << Describe(refused);

                FtpLogin unchecked = server->Login();
                // The certificate is the one just refused; only the check is switched off, so
                // nothing else stood in the way.
                unchecked.verifyCertificate = false;
                auto opened = FtpConnection::Open(unchecked, ShortTimeouts());
                EXPECT_TRUE(opened) << Describe(opened);
            }
            test::TrustTestCertificate trust;
            auto trusted = FtpConnection::Open(server->Login(), ShortTimeouts());
            ASSERT_TRUE(trusted) << Describe(trusted);
        }
    }
}

TEST_F(FtpClientFailures, PassiveFallsBackToPasvAndConnectsToTheServerItself) {
    // The PASV reply names another host: data goes to the control connection's peer regardless.
    auto server = FtpTestServer::StartPyftpdlib({.pasvOnly = true});
    auto connection = FtpConnection::Open(server->Login(), ShortTimeouts());
    ASSERT_TRUE(connection) << Describe(connection);
    // Two uploads and the listing below need three data connections on one control connection,
    // enough to show whether EPSV is asked again.
    for (const char* name : {"/one", "/two"}) {
        const std::string file = MakeLocal("f", 3000);
        auto put = (*connection)->PutFile(file, name);
        ASSERT_TRUE(put) << Describe(put);
        EXPECT_EQ(test::ReadLocalFile(server->LocalPath(name)), test::ReadLocalFile(file));
    }
    auto listing = (*connection)->List();
    ASSERT_TRUE(listing) << Describe(listing);
    EXPECT_EQ(listing->size(), 2u);
    // EPSV was refused once and not asked again.
    const std::string log = server->Log();
    ASSERT_NE(log.find("EPSV refused"), std::string::npos) << log;
    // The first and last match are at the same place only when the text occurs exactly once.
    EXPECT_EQ(log.find("EPSV refused"), log.rfind("EPSV refused")) << log;
}

TEST_F(FtpClientFailures, ExplicitTlsAgainstAPlainServerIsATlsFailure) {
    auto server = FtpTestServer::StartVsftpd();
    FtpLogin login = server->Login();
    // The server was started without TLS, so the request for it must fail the open; carrying on
    // unencrypted would expose the password.
    login.tls = FtpTls::Explicit;
    auto opened = FtpConnection::Open(login, ShortTimeouts());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, InternetErrorKind::Tls) << Describe(opened);
    EXPECT_EQ(opened.error().code, kErrorInternetSecurityChannelError);
}

}  // namespace
}  // namespace harrowdale
