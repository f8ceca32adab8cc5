// FTP over TLS against real servers: data connections that resume the control connection's TLS
// session (vsftpd insists on it), servers that resume nothing and so have every data connection's
// certificate checked, and the commands that travel together over TLS.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ftp/ftp_client.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

using test::FtpTestServer;
using test::ReadLocalFile;
using test::ServerTls;
using test::WriteLocalFile;

std::unique_ptr<FtpConnection> MustOpen(const FtpLogin& login) {
    auto opened = FtpConnection::Open(login);
    if (!opened) {
        ADD_FAILURE() << "Open failed: " << opened.error().code << " " << opened.error().text;
        return nullptr;
    }
    return std::move(*opened);
}

template <class T>
std::string Why(const Expected<T, InternetError>& result, const FtpConnection& connection) {
    if (result)
        return "succeeded";
    return std::to_string(result.error().code) + " " + result.error().text +
           " / last reply: " + connection.LastResponse();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string Remote(const FtpTestServer& server, const std::string& name) {
    return (server.writableDir() == "/" ? "" : server.writableDir()) + "/" + name;
}

class FtpClientTls : public testing::Test {
protected:
    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = local_.path() + "/" + name;
        WriteLocalFile(path, content);
        return path;
    }

    test::TrustTestCertificate trust_;
    test::TempDir local_;
};

// Uploads (part file, then rename, as the queue does), overwrites and a listing, one after the
// other on one connection: every data connection needs a session to resume, and each TLS 1.3
// ticket is good for one only.
TEST_F(FtpClientTls, EveryDataConnectionResumesTheControlConnectionsSession) {
    struct Case {
        const char* name;
        std::unique_ptr<FtpTestServer> (*start)();
        bool logsResumption;
    };
    const Case cases[] = {
        {"vsftpd, explicit", [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Explicit}); }, false},
        {"vsftpd, implicit", [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Implicit}); }, false},
        {"pyftpdlib, explicit", [] { return FtpTestServer::StartPyftpdlib({.tls = ServerTls::Explicit}); },
         true},
    };
    constexpr int kFiles = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        auto connection = MustOpen(server->Login());
        ASSERT_TRUE(connection);
        int transfers = 0;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i % 8);  // the last ones overwrite
            const std::string content = "content " + std::to_string(i) + std::string(i * 100, 'x');
            const std::string part = Remote(*server, "." + name + ".hwdpart");
            auto put = connection->PutFile(Local(name, content), part);
            ++transfers;
            ASSERT_TRUE(put) << i << ": " << Why(put, *connection) << "\n" << server->Log();
            auto renamed = connection->Rename(part, Remote(*server, name));
            ASSERT_TRUE(renamed) << i << ": " << renamed.error().error.text << "\n" << server->Log();
            EXPECT_EQ(ReadLocalFile(server->LocalPath(Remote(*server, name))), content);
        }
        ASSERT_TRUE(connection->SetCurrentDirectory(server->writableDir()));
        auto listed = connection->List();
        ++transfers;
        ASSERT_TRUE(listed) << Why(listed, *connection) << "\n" << server->Log();
        EXPECT_EQ(listed->size(), 8u);
        EXPECT_TRUE(connection->StillOpen());
        if (c.logsResumption) {
            const std::string log = server->Log();
            EXPECT_EQ(Count(log, "data TLS: resumed"), static_cast<size_t>(transfers)) << log;
            EXPECT_EQ(Count(log, "data TLS: full handshake"), 0u) << log;
        }
    }
}

// Where the server resumes nothing, each data connection is a handshake of its own, and its
// certificate is checked as the control connection's was: a data connection cannot be taken over
// by whoever answers first on the data port.
TEST_F(FtpClientTls, DataConnectionsThatResumeNothingHaveTheirCertificateChecked) {
    struct Case {
        const char* name;
        test::PyftpdlibOptions options;
        bool verify;
        bool uploads;
    };
    const Case cases[] = {
        {"no resumption, the server's own certificate",
         {.tls = ServerTls::Explicit, .noResumption = true},
         true,
         true},
        {"a data certificate nobody trusts",
         {.tls = ServerTls::Explicit, .untrustedDataCert = true},
         true,
         false},
        {"the same, certificates not checked",
         {.tls = ServerTls::Explicit, .untrustedDataCert = true},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = FtpTestServer::StartPyftpdlib(c.options);
        FtpLogin login = server->Login();
        login.verifyCertificate = c.verify;
        auto connection = MustOpen(login);
        ASSERT_TRUE(connection);
        for (int i = 0; i < 3; ++i) {
            const std::string content = "file " + std::to_string(i);
            const std::string remote = "/f" + std::to_string(i);
            auto put = connection->PutFile(Local("f", content), remote);
            if (c.uploads) {
                ASSERT_TRUE(put) << Why(put, *connection) << "\n" << server->Log();
                EXPECT_EQ(ReadLocalFile(server->LocalPath(remote)), content);
            } else {
                ASSERT_FALSE(put);
                EXPECT_EQ(put.error().kind, InternetErrorKind::Tls) << Why(put, *connection);
                EXPECT_EQ(put.error().code, kErrorInternetInvalidCa) << Why(put, *connection);
                EXPECT_NE(put.error().text.find("certificate"), std::string::npos) << put.error().text;
                EXPECT_NE(ReadLocalFile(server->LocalPath(remote)), content);
            }
        }
        const std::string log = server->Log();
        EXPECT_EQ(Count(log, "data TLS: resumed"), 0u) << log;
        if (c.uploads) {
            EXPECT_EQ(Count(log, "data TLS: full handshake"), 3u) << log;
        }
    }
}

// A refused transfer command, whether it went out alone or behind the EPSV, leaves the
// connection in step: the data connection already opened (and greeted in TLS) is dropped, and the
// next upload resumes the session as before.
TEST_F(FtpClientTls, ARefusedUploadLeavesTheConnectionInStep) {
    struct Case {
        const char* name;
        std::unique_ptr<FtpTestServer> (*start)();
        std::string refused;  // a remote path the server refuses to store
        int replyCode;
    };
    const Case cases[] = {
        {"pyftpdlib refusing the first two",
         [] {
             return FtpTestServer::StartPyftpdlib(
                 {.tls = ServerTls::Explicit, .storReply = 553, .storReplyCount = 2});
         },
         "/refused", 553},
        {"vsftpd, a folder that is not there",
         [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Explicit}); }, "/pub/missing/refused",
         553},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        auto connection = MustOpen(server->Login());
        ASSERT_TRUE(connection);
        for (int i = 0; i < 2; ++i) {  // the second STOR travels with its EPSV
            auto put = connection->PutFile(Local("f", "refused"), c.refused);
            ASSERT_FALSE(put);
            EXPECT_EQ(put.error().kind, InternetErrorKind::Refused) << Why(put, *connection);
            EXPECT_EQ(put.error().replyCode, c.replyCode) << Why(put, *connection);
            EXPECT_EQ(connection->LastResponse().substr(0, 3), std::to_string(c.replyCode));
            EXPECT_TRUE(connection->StillOpen());
        }
        const std::string good = Remote(*server, "good");
        auto put = connection->PutFile(Local("g", "arrives"), good);
        ASSERT_TRUE(put) << Why(put, *connection) << "\n" << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(good)), "arrives");
        EXPECT_TRUE(connection->CurrentDirectory());
    }
}

// The transfer command that went out with an EPSV waits at the server for a data connection; an
// EPSV refused after it had worked leaves that command unanswered, so the connection is given up
// at once rather than waited on.
TEST_F(FtpClientTls, AnEpsvRefusedAfterItWorkedGivesTheConnectionUp) {
    auto server = FtpTestServer::StartPyftpdlib({.tls = ServerTls::Explicit, .epsvOnce = true});
    FtpTimeouts timeouts;
    timeouts.reply = std::chrono::milliseconds(20000);
    auto opened = FtpConnection::Open(server->Login(), timeouts);
    ASSERT_TRUE(opened) << opened.error().text;
    auto& connection = *opened;
    ASSERT_TRUE(connection->PutFile(Local("a", "first"), "/a")) << server->Log();
    const auto start = std::chrono::steady_clock::now();
    auto second = connection->PutFile(Local("b", "second"), "/b");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().replyCode, 425) << Why(second, *connection);
    // Not a wait for a reply that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10000));
    EXPECT_FALSE(connection->StillOpen());
    EXPECT_FALSE(connection->CurrentDirectory());

    auto again = MustOpen(server->Login());
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->PutFile(Local("b", "second"), "/b")) << server->Log();
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/b")), "second");
}

}  // namespace
}  // namespace harrowdale

namespace harrowdale {
namespace {

// The next upload's EPSV goes out before the rename of the one before, as the queue asks: the
// upload then uses its port. An upload to another name, a listing in between, or the ahead given
// up, each still works and leaves nothing unread between commands.
TEST_F(FtpClientTls, AnUploadOpenedAheadUsesThePortNamedBeforeIt) {
    struct Case {
        const char* name;
        std::unique_ptr<FtpTestServer> (*start)();
        bool logsEpsv;
    };
    const Case cases[] = {
        {"vsftpd", [] { return FtpTestServer::StartVsftpd({.tls = ServerTls::Explicit}); }, false},
        {"pyftpdlib", [] { return FtpTestServer::StartPyftpdlib({.tls = ServerTls::Explicit}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        auto connection = MustOpen(server->Login());
        ASSERT_TRUE(connection);
        EXPECT_FALSE(connection->OpensAhead());  // not before EPSV has worked
        const auto at = [&](const std::string& name) { return Remote(*server, name); };
        ASSERT_TRUE(connection->PutFile(Local("a", "a"), at(".a.hwdpart"))) << server->Log();
        ASSERT_TRUE(connection->OpensAhead());

        // As the queue does it: the next part opened ahead, then this file's rename.
        connection->OpenAhead(at(".b.hwdpart"));
        ASSERT_TRUE(connection->Rename(at(".a.hwdpart"), at("a")));
        EXPECT_TRUE(connection->StillOpen());
        if (c.logsEpsv) {
            EXPECT_EQ(Count(server->Log(), "EPSV asked"), 2u) << "no EPSV went ahead of the rename";
        }
        auto b = connection->PutFile(Local("b", "bee"), at(".b.hwdpart"));
        ASSERT_TRUE(b) << Why(b, *connection) << "\n" << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(at(".b.hwdpart"))), "bee");
        if (c.logsEpsv) {
            EXPECT_EQ(Count(server->Log(), "EPSV asked"), 2u) << "b's upload asked for a port of its own";
        }

        // Opened for one name, another comes.
        connection->OpenAhead(at(".c.hwdpart"));
        ASSERT_TRUE(connection->Rename(at(".b.hwdpart"), at("b")));
        auto other = connection->PutFile(Local("d", "dee"), at("d"));
        ASSERT_TRUE(other) << Why(other, *connection) << "\n" << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(at("d"))), "dee");

        // A listing in between takes a port of its own.
        connection->OpenAhead(at("e"));
        ASSERT_TRUE(connection->SetCurrentDirectory(server->writableDir()));
        auto listed = connection->List();
        ASSERT_TRUE(listed) << Why(listed, *connection);
        EXPECT_EQ(listed->size(), 3u);  // a, b, d
        ASSERT_TRUE(connection->PutFile(Local("e", "eee"), at("e"))) << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(at("e"))), "eee");

        // Given up: nothing is left unread, the connection goes on.
        connection->OpenAhead(at("f"));
        connection->DropAhead();
        EXPECT_TRUE(connection->StillOpen());
        EXPECT_TRUE(connection->CreateDirectory(at("g"))) << connection->LastResponse();
        ASSERT_TRUE(connection->PutFile(Local("f", "eff"), at("f"))) << server->Log();
        EXPECT_EQ(ReadLocalFile(server->LocalPath(at("f"))), "eff");
    }
    // Plain FTP sends one command at a time.
    auto plain = FtpTestServer::StartPyftpdlib();
    auto connection = MustOpen(plain->Login());
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->PutFile(Local("a", "a"), "/a"));
    EXPECT_FALSE(connection->OpensAhead());
}

}  // namespace
}  // namespace harrowdale
