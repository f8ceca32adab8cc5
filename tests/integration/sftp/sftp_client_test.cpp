// The SFTP client against OpenSSH's own server: logins, host keys, folders, safe replace.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "connection/open_connection.h"
#include "platform/home_folder.h"
#include "sftp/known_hosts.h"
#include "sftp/sftp_client.h"
#include "support/ssh_servers.h"

namespace harrowdale::test {
namespace {

// Logs in to a real sshd through OpenAccount and checks each operation twice where it can: by what
// the connection reports and by what lies in the server's folder on disk. Most tests share a
// fixture that starts the server and a separate SSH home; a host key has to be on record there
// before a login can succeed, so tests call Trust first unless the missing or wrong key is their
// subject. Failed logins are judged by error kind and by text, because callers and users depend on
// both. The last test uses a scripted server, as it needs one that accepts a connection and stays
// silent.
ConnectionTimeouts Timeouts() {
    ConnectionTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(20);
    timeouts.reply = std::chrono::seconds(20);
    timeouts.transferStall = std::chrono::seconds(20);
    return timeouts;
}

// A xorshift generator with a fixed seed: the bytes look random, so a block written at the wrong
// offset shows, yet they are the same on each run. The seed must not be zero, because the shifts
// and XORs would then give zeros for ever. Each byte is the low eight bits of the state.
std::string RandomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// On failure this returns a text no server folder has, so the caller's comparison fails with a
// readable value and the error is not dereferenced.
std::string Folder(RemoteConnection& connection) {
    auto folder = connection.CurrentDirectory();
    return folder ? *folder : std::string("(unknown)");
}

// Whatever reached sshd's authentication: a key, a password, a user name tried.
bool OfferedAnything(const std::string& log) {
    // The search covers the whole log, so a hit from an earlier connection counts as well. It
    // tells something just for a server that no test step has logged in to.
    for (const char* mark : {"Accepted", "Failed", "publickey", "password", "Postponed", "Invalid user"}) {
        if (log.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// googletest builds a new fixture object for each test, so a key trusted or a file stored in one
// test is not there in the next.
class SftpOnSshd : public ::testing::Test {
protected:
    void SetUp() override {
        server = SshdTestServer::Start();
        home = std::make_unique<SshTestHome>();
    }
    // A value-returning function cannot use the ASSERT macros, so a failed login is recorded here
    // and null is returned; callers have to assert on the pointer before using it. The error text
    // is read just when the expectation fails, which is when there is an error to read.
    std::unique_ptr<RemoteConnection> Open(const Account& account) {
        auto opened = OpenAccount(account, Timeouts());
        EXPECT_TRUE(opened) << opened.error().text << "\n" << server->Log();
        return opened ? std::move(*opened) : nullptr;
    }

    std::unique_ptr<SshdTestServer> server;
    std::unique_ptr<SshTestHome> home;
    TempDir local;
};

TEST_F(SftpOnSshd, KeyLoginStoresReplacesListsAndMakesFoldersFromTheLoginFolder) {
    home->Trust(*server);
    auto connection = Open(server->AccountFor());
    ASSERT_TRUE(connection);
    EXPECT_EQ(Folder(*connection), server->site());
    // The cast is to a reference, so a connection of another type throws and fails the test
    // instead of giving a null pointer.
    EXPECT_TRUE(dynamic_cast<SftpConnection&>(*connection).AtomicRename());

    // Relative names start at the login folder.
    ASSERT_TRUE(connection->CreateDirectory("docs"));
    const std::string big = RandomBytes(5 * 1024 * 1024 + 17);  // many writes in flight, a short last one
    WriteLocalFile(local.path() + "/big.bin", big);
    // Starting at 99 shows that PutFile sets the counter itself: adding to the old value would end
    // at 5,242,996 instead of 5,242,897.
    std::atomic<uint64_t> sent{99};
    auto put = connection->PutFile(local.path() + "/big.bin", "docs/big.bin", &sent);
    ASSERT_TRUE(put) << put.error().text;
    EXPECT_EQ(sent.load(), big.size());
    EXPECT_TRUE(ReadLocalFile(server->site() + "/docs/big.bin") == big);

    // A rename replaces the file under the new name in one step.
    WriteLocalFile(local.path() + "/new.txt", "new");
    WriteLocalFile(server->site() + "/docs/page.html", "old");
    // The target already holds "old", so the rename has to replace an existing file, which the
    // plain rename of SFTP version 3 does not do.
    ASSERT_TRUE(connection->PutFile(local.path() + "/new.txt", "docs/.page.html.hwdpart"));
    auto renamed = connection->Rename("docs/.page.html.hwdpart", "docs/page.html");
    ASSERT_TRUE(renamed) << renamed.error().error.text;
    EXPECT_EQ(ReadLocalFile(server->site() + "/docs/page.html"), "new");
    EXPECT_FALSE(std::filesystem::exists(server->site() + "/docs/.page.html.hwdpart"));

    ASSERT_TRUE(connection->SetCurrentDirectory("docs"));
    EXPECT_EQ(Folder(*connection), server->site() + "/docs");
    auto listing = connection->List();
    ASSERT_TRUE(listing) << listing.error().text;
    // Two entries means that "." and ".." are left out and that the part file is gone after its
    // rename. The sizes expected below are that of big.bin and 3, the length of "new".
    ASSERT_EQ(listing->size(), 2u);
    for (const RemoteEntry& entry : *listing) {
        EXPECT_FALSE(entry.isDirectory) << entry.name;
        EXPECT_EQ(entry.size, entry.name == "big.bin" ? big.size() : 3u) << entry.name;
        EXPECT_GT(entry.modified, 0) << entry.name;
    }
    ASSERT_TRUE(connection->SetCurrentDirectory(".."));
    EXPECT_EQ(Folder(*connection), server->site());

    // Refusals are the server's, and leave the connection usable.
    auto missing = connection->SetCurrentDirectory("nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, InternetErrorKind::Refused);
    EXPECT_EQ(connection->LastResponse(), "No such file");
    // The folder still holds two files, so the server has to refuse. The deletes below empty it,
    // one by a relative and one by an absolute path, and then the same call succeeds.
    auto notEmpty = connection->RemoveDirectory("docs");
    ASSERT_FALSE(notEmpty);
    EXPECT_EQ(notEmpty.error().kind, InternetErrorKind::Refused);
    EXPECT_TRUE(connection->StillOpen());
    ASSERT_TRUE(connection->DeleteFile("docs/big.bin"));
    ASSERT_TRUE(connection->DeleteFile(server->site() + "/docs/page.html"));
    ASSERT_TRUE(connection->RemoveDirectory("docs"));
    EXPECT_FALSE(std::filesystem::exists(server->site() + "/docs"));

    // An empty file, and a local file that is not there.
    WriteLocalFile(local.path() + "/empty", "");
    ASSERT_TRUE(connection->PutFile(local.path() + "/empty", "empty"));
    EXPECT_TRUE(std::filesystem::exists(server->site() + "/empty"));
    // The local file has to be opened before the remote one is created; the other way round, an
    // empty "gone" would be left on the server. The LocalFile kind keeps this apart from a refusal
    // by the server.
    auto gone = connection->PutFile(local.path() + "/gone", "gone");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, InternetErrorKind::LocalFile);
    EXPECT_FALSE(std::filesystem::exists(server->site() + "/gone")) << "nothing is made for a missing file";
}

// Hidden files left in a folder of the site: part files, files moved aside.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // The iterator does not report "." and "..", so a leading dot means a real hidden file or
        // folder, at whatever depth.
        if (entry.path().filename().string().front() == '.') {
            names.push_back(entry.path().string());
        }
    }
    return names;
}

TEST_F(SftpOnSshd, APartOpenedAheadServesItsUploadAndIsUndoneWhenAnotherCallComes) {
    home->Trust(*server);
    auto connection = Open(server->AccountFor());
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->OpensAhead());
    const std::string site = server->site();
    WriteLocalFile(local.path() + "/one", "one");

    // Used by its upload, with calls answered in between.
    connection->OpenAhead(site + "/.a.hwdpart");
    ASSERT_TRUE(connection->CreateDirectory("made"));
    // The part is named by its absolute path, so moving to another folder between the early open
    // and the upload must not stop the two from matching.
    ASSERT_TRUE(connection->SetCurrentDirectory("made"));
    auto listed = connection->List();
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_TRUE(connection->StillOpen());
    ASSERT_TRUE(connection->PutFile(local.path() + "/one", site + "/.a.hwdpart"));
    ASSERT_TRUE(connection->Rename(site + "/.a.hwdpart", site + "/a"));
    EXPECT_EQ(ReadLocalFile(site + "/a"), "one");

    // Opened in a folder not there yet: refused ahead, asked again once the folder is made.
    connection->OpenAhead(site + "/later/.b.hwdpart");
    ASSERT_TRUE(connection->CreateDirectory(site + "/later"));
    auto put = connection->PutFile(local.path() + "/one", site + "/later/.b.hwdpart");
    ASSERT_TRUE(put) << put.error().text;
    EXPECT_EQ(ReadLocalFile(site + "/later/.b.hwdpart"), "one");
    // The checks below scan the whole site for hidden names, so this part has to go first or it
    // would count as a leftover in each case.
    ASSERT_TRUE(connection->DeleteFile(site + "/later/.b.hwdpart"));

    // Not used: nothing of it stays on the server, whatever comes instead.
    struct Case {
        const char* name;
        std::function<void(RemoteConnection&)> instead;
    };
    // An ASSERT inside one of these lambdas leaves just the lambda, so the loop still makes its
    // checks and goes on to the next case.
    const std::vector<Case> cases = {
        {"an upload to another name",
         [&](RemoteConnection& c) { ASSERT_TRUE(c.PutFile(local.path() + "/one", site + "/other")); }},
        {"another open ahead", [&](RemoteConnection& c) { c.OpenAhead(site + "/.d.hwdpart"); }},
        {"dropped", [](RemoteConnection& c) { c.DropAhead(); }},
        {"the part deleted", [&](RemoteConnection& c) { ASSERT_TRUE(c.DeleteFile(site + "/.c.hwdpart")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connection->OpenAhead(site + "/.c.hwdpart");
        c.instead(*connection);
        // The case that opens another part ahead still has .d.hwdpart pending here, and this call
        // clears it. For the case that has already dropped its part, it shows that a second drop
        // with nothing pending does no harm.
        connection->DropAhead();
        // The folder is read at once, without polling, so the clean-up has to be complete on the
        // server when DropAhead returns. Comparing with an empty vector makes a failure print the
        // names left behind.
        EXPECT_EQ(Leftovers(site), std::vector<std::string>{});
        EXPECT_TRUE(connection->StillOpen());
    }
    connection->OpenAhead(site + "/.e.hwdpart");
    // Destroying the connection is the one thing that can remove the part here, as no DropAhead
    // comes before it.
    connection.reset();
    EXPECT_EQ(Leftovers(site), std::vector<std::string>{}) << "closing undoes it too";
}

TEST_F(SftpOnSshd, AFolderOfManyBatchesIsListedWholeAndOnce) {
    home->Trust(*server);
    // OpenSSH answers a READDIR with at most 100 names: this takes several, more than go at once.
    const std::string folder = server->site() + "/many";
    std::filesystem::create_directories(folder + "/sub");
    // With the 1,234 files this makes 1,235 names, so at 100 names an answer the listing needs at
    // least 13 answers.
    std::set<std::string> expected{"sub"};
    for (int i = 0; i < 1234; ++i) {
        const std::string name = "file" + std::to_string(i);
        // The size follows from the number in the name, so each entry can be checked by itself:
        // file10 gets 10 % 7 = 3 bytes, and file14 is empty.
        WriteLocalFile(folder + "/" + name, std::string(static_cast<std::size_t>(i % 7), 'x'));
        expected.insert(name);
    }
    auto connection = Open(server->AccountFor());
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->SetCurrentDirectory("many"));
    for (int round = 0; round < 2; ++round) {  // and the connection is in step for the next
        auto listed = connection->List();
        ASSERT_TRUE(listed) << listed.error().text;
        std::set<std::string> names;
        for (const RemoteEntry& entry : *listed) {
            // The set comparison at the end would hide a name listed twice, so duplicates are
            // caught here, where insert reports that the name was already present.
            EXPECT_TRUE(names.insert(entry.name).second) << "twice: " << entry.name;
            EXPECT_EQ(entry.isDirectory, entry.name == "sub") << entry.name;
            if (!entry.isDirectory) {
                EXPECT_EQ(entry.size, std::stoul(entry.name.substr(4)) % 7) << entry.name;
            }
        }
        EXPECT_EQ(names, expected);
    }
    EXPECT_TRUE(connection->StillOpen());
}

TEST_F(SftpOnSshd, KeyFilesWithAndWithoutTheirPassphrase) {
    home->Trust(*server);
    struct Case {
        const char* name;
        std::string keyFile;
        std::string passphrase;
        std::string failure;  // empty: logs in
    };
    const std::string protectedKey = server->passphraseKey().privateFile;
    const std::vector<Case> cases = {
        {"plain key", server->userKey().privateFile, "", ""},
        {"plain key, a passphrase given anyway", server->userKey().privateFile, "unused", ""},
        {"protected key, its passphrase", protectedKey, kTestKeyPassphrase, ""},
        {"protected key, wrong passphrase", protectedKey, "n0t-1t",
         "Key file " + protectedKey + ": wrong passphrase"},
        {"protected key, no passphrase", protectedKey, "",
         "Key file " + protectedKey + ": needs a passphrase"},
        {"no such key file", local.path() + "/none", "",
         "Key file " + local.path() + "/none: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Account account = server->AccountFor();
        account.key_file = c.keyFile;
        account.key_passphrase = c.passphrase;
        // OpenAccount is called directly because the fixture's Open would count each expected
        // refusal as a test failure.
        auto opened = OpenAccount(account, Timeouts());
        if (c.failure.empty()) {
            EXPECT_TRUE(opened) << opened.error().text;
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, InternetErrorKind::LoginRefused);
        EXPECT_EQ(opened.error().text, c.failure);
        // The passphrase must not appear in the error text. Searching for an empty string would
        // match at position 0 and fail, so the cases without a passphrase look for a control
        // character that the message does not contain.
        EXPECT_EQ(opened.error().text.find(c.passphrase.empty() ? "\x01" : c.passphrase), std::string::npos);
    }
}

TEST_F(SftpOnSshd, TheAgentComesFirstAndARefusalNamesWhatTheServerOffers) {
    home->Trust(*server);
    Account account = server->AccountFor();
    // Without a key file or an agent, the password is all the account has to give, and this server
    // takes just public keys. The refusal therefore has to name publickey, the method the server
    // offers.
    account.key_file.clear();
    account.password = "not asked for";
    auto refused = OpenAccount(account, Timeouts());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, InternetErrorKind::LoginRefused);
    EXPECT_EQ(refused.error().text, "Permission denied (publickey)");

    // The account is the same one that was just refused, so the login below can succeed just
    // through the key this agent holds. The agent has to stay in scope until then.
    SshTestAgent agent(server->userKey());
    EXPECT_TRUE(Open(account));
}

TEST(SftpLogins, AServerThatHangsUpAfterTooManyKeysRefusesTheLoginForGood) {
    auto server = SshdTestServer::Start({.maxAuthTries = 1});
    SshTestHome home;
    home.Trust(*server);
    TempDir keys;
    // The account's own key would be accepted, but the agent's keys are offered first. With one
    // try allowed, this unrelated key uses it up and the server hangs up before the right key has
    // its turn.
    SshTestAgent agent(GenerateKey(keys.path(), "ed25519", "unrelated"));
    // libssh notices the hang-up in the middle of the agent's keys only when the reply time is up.
    ConnectionTimeouts timeouts = Timeouts();
    timeouts.reply = std::chrono::seconds(5);
    auto opened = OpenAccount(server->AccountFor(), timeouts);
    ASSERT_FALSE(opened);
    // The hang-up has to be reported as a refused login and not as a lost connection, since
    // connecting again would end the same way.
    EXPECT_EQ(opened.error().kind, InternetErrorKind::LoginRefused) << opened.error().text << server->Log();
    EXPECT_NE(opened.error().text.find("Too many authentication failures"), std::string::npos)
        << opened.error().text;
}

TEST_F(SftpOnSshd, AnAliasOfTheUsersSshConfigResolvesHostPortUserAndKey) {
    std::filesystem::copy_file(server->userKey().privateFile, home->SshFolder() + "/site_key");
    home->WriteSshConfig("Host mysite\n  HostName 127.0.0.1\n  Port " + std::to_string(server->port()) +
                         "\n  User " + CurrentUserName() + "\n  IdentityFile ~/.ssh/site_key\n");
    home->Trust(*server);
    // Just the protocol and the alias are filled in, so port, user and key file can come from
    // nowhere but the SSH configuration written above.
    Account account;
    account.protocol = kProtocolSftp;
    account.server = "mysite";
    auto connection = Open(account);
    ASSERT_TRUE(connection);
    EXPECT_EQ(Folder(*connection), server->site());
}

TEST_F(SftpOnSshd, AnUnknownHostIsOfferedNothingAndAChangedKeyIsRefusedWithBothFingerprints) {
    const GeneratedKey& real = server->hostKeys().front();
    {
        // Nothing has been trusted yet, so the login has to stop at the host key, before the
        // account's valid key is offered.
        auto opened = OpenAccount(server->AccountFor(), Timeouts());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, InternetErrorKind::HostKeyUnknown);
        EXPECT_EQ(opened.error().text, "Host key of 127.0.0.1:" + std::to_string(server->port()) +
                                           " not known (" + real.fingerprint + ")");
    }

    TempDir keys;
    const GeneratedKey other = GenerateKey(keys.path(), "ed25519", "other");
    // The wrong key is put on record for the server's own port and has the same type as the real
    // one, ed25519. It therefore reads as a changed key and not as a host that is unknown.
    home->Trust(server->port(), other);
    auto opened = OpenAccount(server->AccountFor(), Timeouts());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, InternetErrorKind::HostKeyChanged);
    EXPECT_NE(opened.error().text.find(other.fingerprint), std::string::npos) << opened.error().text;
    EXPECT_NE(opened.error().text.find(real.fingerprint), std::string::npos) << opened.error().text;
    // Give sshd a moment to write what it saw of the last connection.
    for (int i = 0; i < 50 && server->Log().find("preauth") == std::string::npos; ++i) {
        usleep(20000);
    }
    EXPECT_FALSE(OfferedAnything(server->Log())) << server->Log();
}

TEST_F(SftpOnSshd, TrustingTheKeyTheServerShowsLetsTheNextConnectionIn) {
    auto shown = ReadAccountHostKey(server->AccountFor(), Timeouts());
    ASSERT_TRUE(shown) << shown.error().text;
    EXPECT_EQ(shown->check.status, HostKeyStatus::kUnknown);
    EXPECT_EQ(shown->fingerprint, server->hostKeys().front().fingerprint);
    EXPECT_EQ(shown->type, "ssh-ed25519");
    // Host, port and key are stored as the first reading returned them, so the next connection has
    // to look the key up under the same name to find it.
    ASSERT_TRUE(TrustHostKey(shown->host, shown->port, shown->key));
    EXPECT_TRUE(Open(server->AccountFor()));
    EXPECT_EQ(ReadAccountHostKey(server->AccountFor(), Timeouts())->check.status, HostKeyStatus::kKnown);
}

TEST(SftpHostKeys, TheRecordedKeyTypeIsAskedForAndHashedNamesAreUnderstood) {
    // A server with three keys: whichever one is on record is the one it must show, or a key of
    // another type would read as a changed key.
    auto server = SshdTestServer::Start({.hostKeyTypes = {"ed25519", "ecdsa", "rsa"}});
    // Each round has its own SSH home with a single line in it, so just one of the three key types
    // is on record at a time.
    for (std::size_t i = 0; i < server->hostKeys().size(); ++i) {
        SCOPED_TRACE(server->hostKeys()[i].publicLine);
        SshTestHome home;
        // known_hosts writes a host with a port other than 22 as "[host]:port", and the hash has
        // to be taken over exactly that text.
        const std::string name = "[127.0.0.1]:" + std::to_string(server->port());
        const std::string& line = server->hostKeys()[i].publicLine;
        // The salt has 20 characters, the length of the SHA-1 digest that hashed names are built
        // on. Cutting the public line at its last space drops the comment and leaves the key type
        // and the key.
        home.AddKnownHostsLine(HashKnownHostsName(name, "0123456789abcdefghij") + " " +
                               line.substr(0, line.rfind(' ')));
        auto opened = OpenAccount(server->AccountFor(), Timeouts());
        EXPECT_TRUE(opened) << opened.error().text;
    }
}

TEST(SftpConnecting, RefusedAndSilentServersSayWhichStepFailed) {
    SshTestHome home;
    Account account;
    account.protocol = kProtocolSftp;
    account.server = "127.0.0.1";
    // Nothing listens on this port, so the system itself refuses the connection and the SSH
    // exchange does not begin.
    account.port = FreePort();
    auto refused = OpenAccount(account, Timeouts());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, InternetErrorKind::CannotConnect);
    EXPECT_NE(refused.error().text.find("Connection refused"), std::string::npos) << refused.error().text;

    // Here the TCP connection succeeds but no banner follows, so the wait for the banner has to be
    // limited as well.
    auto silent = ScriptedSftpServer::Start({.silentBanner = true});
    account.port = silent->port();
    ConnectionTimeouts shortWait = Timeouts();
    // Just the connect limit is cut to one second; the reply limit stays at 20, so a quick end
    // shows that the banner wait counts as part of connecting.
    shortWait.connect = std::chrono::seconds(1);
    auto waited = OpenAccount(account, shortWait);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().kind, InternetErrorKind::TimedOut);
    EXPECT_EQ(waited.error().text, "Time-out waiting for the server's SSH banner");
}

}  // namespace
}  // namespace harrowdale::test
