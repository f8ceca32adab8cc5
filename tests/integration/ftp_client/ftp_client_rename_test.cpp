// RNFR/RNTO and DELE against real servers: what each refusal looks like to the caller, who must
// tell "this server does not rename" from "the new name is taken".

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
using test::WriteLocalFile;
namespace fs = std::filesystem;

// ADD_FAILURE records a failure without leaving the function, which the fatal ASSERT macros can't
// do in one that returns a value. The caller gets null instead and has to assert on the pointer
// before using it.
std::unique_ptr<FtpConnection> MustOpen(const FtpLogin& login) {
    auto opened = FtpConnection::Open(login);
    if (!opened) {
        ADD_FAILURE() << "Open failed: " << opened.error().code << " " << opened.error().text;
        return nullptr;
    }
    // A unique_ptr can't be copied, so it is moved out of the result.
    return std::move(*opened);
}

// A connection to `server`, and its writable folder ("" for the root), which holds "a" ("old") and
// beside it the part file ".a.hwdpart" ("new").
struct PartBesideOld {
    // A root of "/" becomes "" so that appending "/a" gives "/a" and not "//a"; a folder such as
    // "/pub" stays as it is and gives "/pub/a".
    explicit PartBesideOld(const FtpTestServer& server)
        : dir(server.writableDir() == "/" ? "" : server.writableDir()), connection(MustOpen(server.Login())) {
        // Both files go straight into the server's folder on disk, so the rename under test
        // doesn't depend on an upload having worked first.
        WriteLocalFile(server.LocalPath(dir + "/.a.hwdpart"), "new");
        WriteLocalFile(server.LocalPath(dir + "/a"), "old");
    }

    // The tests unpack this struct with a structured binding, which goes by position: dir has to
    // stay ahead of connection.
    std::string dir;
    std::unique_ptr<FtpConnection> connection;
};

struct Server {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Calling it inside
    // the loop gives each case a server of its own, with no files left from the one before.
    std::unique_ptr<FtpTestServer> (*start)();
};

// Over TLS, RNFR and RNTO travel together: a refused RNFR must still read as one.
const Server kServers[] = {
    {"pyftpdlib", [] { return FtpTestServer::StartPyftpdlib(); }},
    {"vsftpd", [] { return FtpTestServer::StartVsftpd(); }},
    {"pyftpdlib over TLS", [] { return FtpTestServer::StartPyftpdlib({.tls = test::ServerTls::Explicit}); }},
    {"vsftpd over TLS", [] { return FtpTestServer::StartVsftpd({.tls = test::ServerTls::Explicit}); }},
};

TEST(FtpClientRename, RenamesOntoAnExistingNameAndDeletes) {
    test::TrustTestCertificate trust;
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        auto server = s.start();
        // Declared after the server, the connection is destroyed before it at the end of each
        // round.
        auto [dir, connection] = PartBesideOld(*server);
        ASSERT_TRUE(connection);

        auto renamed = connection->Rename(dir + "/.a.hwdpart", dir + "/a");
        ASSERT_TRUE(renamed) << renamed.error().error.text << "\n" << server->Log();
        // Finding "new" here shows that the old content was replaced, not merely that the server
        // answered with success.
        EXPECT_EQ(ReadLocalFile(server->LocalPath(dir + "/a")), "new");
        EXPECT_FALSE(fs::exists(server->LocalPath(dir + "/.a.hwdpart")));

        ASSERT_TRUE(connection->DeleteFile(dir + "/a"));
        EXPECT_FALSE(fs::exists(server->LocalPath(dir + "/a")));

        // Neither is there any more: both refusals carry the server's own reply.
        auto gone = connection->DeleteFile(dir + "/a");
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().kind, InternetErrorKind::Refused);
        EXPECT_EQ(gone.error().replyCode, 550) << gone.error().text;
        auto missing = connection->Rename(dir + "/.a.hwdpart", dir + "/a");
        ASSERT_FALSE(missing);
        // The part file went away with the first rename, so the refusal falls on the old name, at
        // RNFR.
        EXPECT_FALSE(missing.error().atNewName);
        EXPECT_EQ(missing.error().error.replyCode, 550);
        // The fourth character matters: in FTP a space after the code marks a reply's final line,
        // while a hyphen opens a reply of several lines.
        EXPECT_EQ(connection->LastResponse().substr(0, 4), "550 ");
        // The connection stays in step for what follows.
        EXPECT_TRUE(connection->StillOpen());
        // This needs an answer of its own, so a reply left over from the refused rename would show
        // up here.
        EXPECT_TRUE(connection->CurrentDirectory());
    }
}

TEST(FtpClientRename, SaysWhichStepTheServerRefused) {
    struct Case {
        const char* name;
        std::unique_ptr<FtpTestServer> (*start)();
        // True when RNTO was refused, false when RNFR was. The code alone can't tell: 550 stands
        // for the first step in the vsftpd cases and for the second where the name is taken.
        bool atNewName;
        int replyCode;
    };
    const std::vector<Case> cases = {
        {"pyftpdlib without renaming", [] { return FtpTestServer::StartPyftpdlib({.refuseRename = true}); },
         false, 502},
        {"vsftpd denying RNFR and RNTO", [] { return FtpTestServer::StartVsftpd({.refuseRename = true}); },
         false, 550},
        {"pyftpdlib refusing a taken name",
         [] { return FtpTestServer::StartPyftpdlib({.refuseRenameOver = true}); }, true, 550},
        {"pyftpdlib without renaming, over TLS",
         [] {
             return FtpTestServer::StartPyftpdlib({.tls = test::ServerTls::Explicit, .refuseRename = true});
         },
         false, 502},
        {"vsftpd denying RNFR and RNTO, over TLS",
         [] { return FtpTestServer::StartVsftpd({.tls = test::ServerTls::Explicit, .refuseRename = true}); },
         false, 550},
        {"pyftpdlib refusing a taken name, over TLS",
         [] {
             return FtpTestServer::StartPyftpdlib(
                 {.tls = test::ServerTls::Explicit, .refuseRenameOver = true});
         },
         true, 550},
    };
    test::TrustTestCertificate trust;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = c.start();
        auto [dir, connection] = PartBesideOld(*server);
        ASSERT_TRUE(connection);

        auto renamed = connection->Rename(dir + "/.a.hwdpart", dir + "/a");
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().atNewName, c.atNewName);
        EXPECT_EQ(renamed.error().error.kind, InternetErrorKind::Refused);
        EXPECT_EQ(renamed.error().error.replyCode, c.replyCode) << renamed.error().error.text;
        EXPECT_EQ(connection->LastResponse().substr(0, 3), std::to_string(c.replyCode));
        // Whichever step was refused, the file under the new name must keep its content.
        EXPECT_EQ(ReadLocalFile(server->LocalPath(dir + "/a")), "old");
        EXPECT_TRUE(connection->StillOpen());
    }
}

TEST(FtpClientRename, NamesWithLineBreaksNeverReachTheServer) {
    test::TrustTestCertificate trust;
    for (auto tls : {test::ServerTls::None, test::ServerTls::Explicit}) {
        SCOPED_TRACE(tls == test::ServerTls::None ? "plain" : "TLS");
        auto server = FtpTestServer::StartPyftpdlib({.tls = tls});
        auto connection = MustOpen(server->Login());
        ASSERT_TRUE(connection);
        WriteLocalFile(server->LocalPath("/victim"), "keep");
        WriteLocalFile(server->LocalPath("/a"), "a");
        // Were the line break sent, the server would run DELE as a command of its own.
        EXPECT_FALSE(connection->Rename("/a\r\nDELE /victim", "/b"));
        auto atNew = connection->Rename("/a", "/b\r\nDELE /victim");
        ASSERT_FALSE(atNew);
        // Here the old name is fine and only the new one is bad, so the error has to point at the
        // new name.
        EXPECT_TRUE(atNew.error().atNewName);
        // A bare line feed, without the carriage return, has to be refused as well.
        EXPECT_FALSE(connection->DeleteFile("/x\nDELE /victim"));
        EXPECT_TRUE(connection->StillOpen());
        // Each of the three calls carried a DELE for this file, so its survival shows that none of
        // them ran.
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/victim")), "keep");
        // The second rename had a valid old name; the file must not have been moved to a shortened
        // "/b".
        EXPECT_EQ(ReadLocalFile(server->LocalPath("/a")), "a");
    }
}

}  // namespace
}  // namespace harrowdale
