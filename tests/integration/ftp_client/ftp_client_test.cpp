// The FTP client against real servers (pyftpdlib and vsftpd on 127.0.0.1), plain and over TLS.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/ftp_servers.h"
#include "ftp/ftp_client.h"

namespace harrowdale {
namespace {

using test::FtpTestServer;
using test::ServerTls;

// Runs the same four tests on every combination of server program, TLS mode and data connection
// direction, each time against a freshly started server. AllSetups builds the combinations, Name
// turns each into a test suffix, and the fixture's SetUp starts the server and takes the login
// from it. A test then opens its own connection, addresses files through Remote, and compares what
// the client reports with what LocalPath shows on the server's disk. Connections are locals of the
// test body, so they are destroyed before the fixture lets go of the server.
enum class Server { Pyftpdlib, Vsftpd };

struct Setup {
    Server server;
    ServerTls tls;
    // True has the client open each data connection, false has the server connect back to the
    // client.
    bool passive;
};

// GoogleTest takes only letters, digits and underscores here and needs unique names, so all three
// fields go in: vsftpd with explicit TLS in active mode becomes "VsftpdExplicitTlsActive".
std::string Name(const testing::TestParamInfo<Setup>& info) {
    const Setup& s = info.param;
    std::string name = s.server == Server::Pyftpdlib ? "Pyftpdlib" : "Vsftpd";
    name += s.tls == ServerTls::None ? "Plain" : s.tls == ServerTls::Explicit ? "ExplicitTls" : "ImplicitTls";
    name += s.passive ? "Passive" : "Active";
    return name;
}

std::unique_ptr<FtpTestServer> StartServer(const Setup& setup) {
    if (setup.server == Server::Pyftpdlib)
        return FtpTestServer::StartPyftpdlib({.tls = setup.tls});
    return FtpTestServer::StartVsftpd({.tls = setup.tls});
}

// ASSERT macros cannot be used in a function that returns a value, so a failed open is recorded
// with ADD_FAILURE and the test goes on with null. Callers must therefore check the pointer with
// ASSERT_TRUE before using it.
std::unique_ptr<FtpConnection> MustOpen(const FtpLogin& login, const FtpTimeouts& timeouts = {}) {
    auto opened = FtpConnection::Open(login, timeouts);
    if (!opened) {
        ADD_FAILURE() << "Open failed: " << opened.error().code << " " << opened.error().text;
        return nullptr;
    }
    return std::move(*opened);
}

// Every byte value and both line-ending styles: text-mode transfer would change it.
std::string BinaryContent(size_t size) {
    std::string content;
    content.reserve(size);
    // 7 shares no divisor with 256, so 256 rounds produce each byte value once. Rounds 0, 97, 194
    // and so on add four line-break bytes, so the content begins 00 0D 0A 0A 0D 07.
    for (size_t i = 0; content.size() < size; ++i) {
        content += static_cast<char>(i * 7 % 256);
        if (i % 97 == 0)
            content += "\r\n\n\r";
    }
    // A round can add five bytes where one was wanted, so up to four are cut off: for size 3 the
    // loop stops at 5 bytes.
    content.resize(size);
    return content;
}

// A template because the client's calls return different value types with the same error type.
// Success must return early, as there is no error to read then.
template <class T>
std::string Why(const Expected<T, InternetError>& result, const FtpConnection& connection) {
    if (result)
        return {};
    return std::to_string(result.error().code) + " " + result.error().text +
           " / last reply: " + connection.LastResponse();
}

class FtpClientServers : public testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        server_ = StartServer(GetParam());
        login_ = server_->Login();
        // Must follow the assignment from Login(), which replaces the whole struct.
        login_.passive = GetParam().passive;
    }

    std::string Remote(const std::string& name) const {
        const std::string& dir = server_->writableDir();
        // A root of "/" is dropped so that the result is "/name" and not "//name".
        return (dir == "/" ? "" : dir) + "/" + name;
    }

    // Members are destroyed in reverse order, so trust_ is in place before SetUp starts the server
    // and outlives it.
    test::TrustTestCertificate trust_;
    test::TempDir local_;
    std::unique_ptr<FtpTestServer> server_;
    FtpLogin login_;
};

TEST_P(FtpClientServers, DirectoriesCanBeMadeEnteredAndRemoved) {
    auto connection = MustOpen(login_);
    ASSERT_TRUE(connection);
    auto start = connection->CurrentDirectory();
    ASSERT_TRUE(start) << start.error().text;
    EXPECT_EQ(*start, "/");

    const std::string outer = Remote("new dir");
    ASSERT_TRUE(connection->CreateDirectory(outer)) << connection->LastResponse();
    ASSERT_TRUE(connection->SetCurrentDirectory(outer)) << connection->LastResponse();
    ASSERT_TRUE(connection->CreateDirectory("inner"));  // relative to the current directory
    ASSERT_TRUE(connection->SetCurrentDirectory("inner"));
    auto inside = connection->CurrentDirectory();
    ASSERT_TRUE(inside);
    // The reported path must be absolute although "inner" was entered by a relative name, and the
    // space in "new dir" must survive the round trip.
    EXPECT_EQ(*inside, outer + "/inner");
    EXPECT_TRUE(std::filesystem::is_directory(server_->LocalPath(outer + "/inner")));

    // A missing directory is the server's refusal, with its reply kept.
    auto missing = connection->SetCurrentDirectory(Remote("no such dir"));
    ASSERT_FALSE(missing);
    // The code only says that the server answered with a refusal; which one it was is in replyCode
    // and LastResponse.
    EXPECT_EQ(missing.error().code, kErrorInternetExtendedError);
    EXPECT_EQ(missing.error().replyCode, 550);
    EXPECT_EQ(connection->LastResponse().substr(0, 3), "550");

    // The refused change left the connection inside "inner". Without stepping out, the relative
    // name below would mean "new dir/inner/inner".
    ASSERT_TRUE(connection->SetCurrentDirectory(outer));
    ASSERT_TRUE(connection->RemoveDirectory("inner")) << connection->LastResponse();
    EXPECT_FALSE(std::filesystem::exists(server_->LocalPath(outer + "/inner")));
    // The connection is still in step after the refusal above.
    auto after = connection->CurrentDirectory();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, outer);
}

TEST_P(FtpClientServers, PutFilesArriveByteIdenticalWhateverTheirNames) {
    const std::vector<std::string> names = {
        "plain.txt",        "with space.txt", "hash#sign.bin", "100% sure.dat",
        "Grüße-ñ-日本.txt", ".hidden",        "..dots",        "empty.bin",
    };
    auto connection = MustOpen(login_);
    ASSERT_TRUE(connection);
    std::map<std::string, std::string> contents;
    for (size_t i = 0; i < names.size(); ++i) {
        // Sizes differ per file (1000, 5099, 9198 and so on), so contents mixed up between names
        // would show. The empty file covers a transfer without a single data byte.
        const std::string content = names[i] == "empty.bin" ? std::string() : BinaryContent(1000 + i * 4099);
        const std::string local = local_.path() + "/source" + std::to_string(i);
        test::WriteLocalFile(local, content);
        contents[names[i]] = content;
        auto put = connection->PutFile(local, Remote(names[i]));
        ASSERT_TRUE(put) << names[i] << ": " << put.error().text << " / " << connection->LastResponse();
    }
    // A big one crosses many socket buffers and TLS records.
    const std::string big = BinaryContent(5 * 1024 * 1024 + 3);
    test::WriteLocalFile(local_.path() + "/big", big);
    ASSERT_TRUE(connection->PutFile(local_.path() + "/big", Remote("big.bin")));
    contents["big.bin"] = big;

    for (const auto& [name, content] : contents) {
        EXPECT_EQ(test::ReadLocalFile(server_->LocalPath(Remote(name))), content) << name;
    }

    // List is called without a path and shows the current directory, hence the change first.
    ASSERT_TRUE(connection->SetCurrentDirectory(server_->writableDir()));
    auto listing = connection->List();
    ASSERT_TRUE(listing) << listing.error().text;
    std::map<std::string, RemoteEntry> byName;
    for (const auto& entry : *listing)
        byName[entry.name] = entry;
    // Equal counts mean that ".hidden" is listed and that no extra entries such as "." or ".."
    // come through.
    EXPECT_EQ(byName.size(), contents.size());
    for (const auto& [name, content] : contents) {
        // Checked before the lookups below, because operator[] would insert a blank entry for a
        // missing name.
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_FALSE(byName[name].isDirectory) << name;
        EXPECT_EQ(byName[name].size, content.size()) << name;
        EXPECT_GT(byName[name].modified, 0) << name;
    }
}

TEST_P(FtpClientServers, ListingShowsDirectoriesAndOverwriteReplacesAFile) {
    auto connection = MustOpen(login_);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->CreateDirectory(Remote("sub")));
    const std::string local = local_.path() + "/f";
    test::WriteLocalFile(local, "first version, longer");
    auto first = connection->PutFile(local, Remote("f.txt"));
    ASSERT_TRUE(first) << Why(first, *connection);
    // The second content is shorter than the first, so an upload that did not truncate would leave
    // a tail of the old text behind.
    test::WriteLocalFile(local, "second");
    auto second = connection->PutFile(local, Remote("f.txt"));
    ASSERT_TRUE(second) << Why(second, *connection);
    EXPECT_EQ(test::ReadLocalFile(server_->LocalPath(Remote("f.txt"))), "second");

    ASSERT_TRUE(connection->SetCurrentDirectory(server_->writableDir()));
    auto listing = connection->List();
    ASSERT_TRUE(listing) << listing.error().text;
    ASSERT_EQ(listing->size(), 2u);
    const auto sub =
        std::find_if(listing->begin(), listing->end(), [](const auto& e) { return e.name == "sub"; });
    ASSERT_NE(sub, listing->end());
    EXPECT_TRUE(sub->isDirectory);
}

TEST_P(FtpClientServers, MissingLocalFileIsErrorTwoAndTheConnectionStaysUsable) {
    auto connection = MustOpen(login_);
    ASSERT_TRUE(connection);
    auto put = connection->PutFile(local_.path() + "/not there", Remote("x"));
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().code, kErrorFileNotFound);
    // Trying again cannot help while the local file is missing, so the error must not invite a
    // retry.
    EXPECT_FALSE(put.error().Retryable());
    test::WriteLocalFile(local_.path() + "/there", "ok");
    EXPECT_TRUE(connection->PutFile(local_.path() + "/there", Remote("there")));
}

std::vector<Setup> AllSetups() {
    std::vector<Setup> setups;
    for (Server server : {Server::Pyftpdlib, Server::Vsftpd}) {
        for (ServerTls tls : {ServerTls::None, ServerTls::Explicit, ServerTls::Implicit}) {
            for (bool passive : {true, false})
                setups.push_back({server, tls, passive});
        }
    }
    return setups;
}

// Four tests times twelve setups (2 servers, 3 TLS modes, 2 directions) make 48 runs.
INSTANTIATE_TEST_SUITE_P(All, FtpClientServers, testing::ValuesIn(AllSetups()), Name);

}  // namespace
}  // namespace harrowdale
