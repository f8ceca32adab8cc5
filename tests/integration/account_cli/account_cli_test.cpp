/*
 * Tests the account commands of the CLI from outside: a test starts the real program, feeds it
 * text on stdin and checks its exit status, both output streams and what it left on disk. RunCli
 * is the usual way in, while the terminal and concurrency tests go through a shell instead. The
 * fixtures point environment variables at temporary folders before a command runs, and the child
 * inherits them, so test and program work on the same files. Within a test the commands build on
 * each other: what one stores, a later one shows, changes or removes, so their order matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <filesystem>

#include "servers/account_store.h"
#include "support/ftp_servers.h"
#include "support/ssh_keygen.h"
#include "support/ssh_servers.h"

extern char** environ;

namespace harrowdale {
namespace {

// Holds what one run left behind. The status stays -1 when the program could not be started or did
// not exit by itself, which differs from the exit codes 0 to 3 the tests expect.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs harrowdale-cli with the given arguments and stdin text; the environment is inherited, so
// the test's HARROWDALE_CONFIG_DIR applies.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = {}) {
    // Index 0 of a pipe is the read end and index 1 the write end. O_CLOEXEC keeps these
    // descriptors out of the child; only the copies made by dup2 on 0, 1 and 2 survive, since dup2
    // clears that flag on the copy. If the child kept in[1], it would never see the end of its own
    // stdin.
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argvStrings{HARROWDALE_CLI_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv holds pointers into argvStrings, so that vector must be complete before this loop and
    // stay untouched until the spawn; a later insert could move the strings.
    for (auto& s : argvStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and fills in pid only on
    // success. argv[0] is taken as a path, with no search through PATH.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The child has its own copies by now, so the parent gives up the child's ends of the pipes.
    // With out[1] or err[1] still open here, the reads below would never report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    CliResult result;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // The input is small enough for the pipe buffer.
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    // Both streams are drained in one loop. Reading stdout to its end first could hang: a child
    // that fills the stderr pipe would block on writing and never close stdout.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // The limit of 60000 ms starts again with each poll call, so it bounds a silence and not the
    // whole run. The loop ends when both streams are closed, or when poll times out or fails.
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buf[4096];
                ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                // Zero means the child closed its end and a negative value is a read error; either
                // way this stream is finished.
                if (n <= 0) {
                    ::close(fds[i].fd);
                    // poll skips a negative descriptor and sets its revents to 0, so the closed
                    // slot can stay in the array.
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                }
            }
        }
    }
    // Only a loop that ended early leaves a descriptor open here.
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is reported as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Gives a test its own settings folder. The members depend on their order: dir must exist before
// env and path take its name, and as destruction runs backwards, the folder goes last.
struct AccountCliFixture : ::testing::Test {
    test::TempDir dir;
    test::ScopedEnv env{"HARROWDALE_CONFIG_DIR", dir.path()};
    std::string path = dir.path() + "/harrowdale.reg";
};

using AccountCli = AccountCliFixture;

// What an account holds may come from a settings file made elsewhere: a line feed in it is
// written out, so `account show` never prints a line the account does not have.
TEST_F(AccountCli, ShowWritesOutWhatTheAccountHolds) {
    // The values carry real control characters: a line feed in the server and the description, and
    // an escape byte in the username.
    ASSERT_EQ(RunCli({"account", "set", "Odd", "--server", "h\nport: 21", "--username", "u\x1b[2J",
                      "--description", "a\nusername: root"})
                  .status,
              0);
    const auto show = RunCli({"account", "show", "Odd"});
    EXPECT_EQ(show.status, 0) << show.err;
    // The expected text has a backslash and the letter n between h and port, two ordinary
    // characters; only the last \n is a true line end.
    EXPECT_NE(show.out.find("server: h\\nport: 21\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("username: u\\x1b[2J\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("description: a\\nusername: root\n"), std::string::npos) << show.out;
    // With a line feed in front, the search matches only at the start of a line. No port was set,
    // so a line starting with "port: 21" could come only from the server text.
    EXPECT_EQ(show.out.find("\nusername: root"), std::string::npos) << show.out;
    EXPECT_EQ(show.out.find("\nport: 21"), std::string::npos) << show.out;
}

TEST_F(AccountCli, SetShowListRemove) {
    const std::string secret = "s3cr3t-Pässword";
    // The password is the first line of stdin, ended here by CR LF. The comparison with secret
    // further down holds only if both end characters are dropped and the second line is ignored.
    auto set = RunCli({"account",
                       "set",
                       "Main",
                       "--server",
                       "ftp.example.org",
                       "--port",
                       "2121",
                       "--passive",
                       "--username",
                       "bob",
                       "--password-stdin",
                       "--description",
                       "my \"site\"",
                       "--tls",
                       "explicit",
                       "--no-verify-certificate",
                       "--connections",
                       "4",
                       "--trash",
                       "on"},
                      secret + "\r\nsecond line is not read\n");
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_EQ(RunCli({"account", "set", "Backup", "--server", "b.example.org", "--safe-replace", "off",
                      "--conflict-check", "off"})
                  .status,
              0);

    auto list = RunCli({"account", "list"});
    EXPECT_EQ(list.status, 0);
    // Main was stored before Backup, so the list does not follow the order of creation.
    EXPECT_EQ(list.out, "Backup\nMain\n");

    auto json = RunCli({"account", "list", "--json"});
    // The whole text is compared, which pins field order, spacing and defaults. Backup was given
    // only a server and two switches, so its port 0, 2 connections and undeleted trash setting are
    // what an account gets when nothing is said. No password field appears in the list.
    EXPECT_EQ(
        json.out,
        "[{\"name\": \"Backup\", \"protocol\": \"ftp\", \"server\": \"b.example.org\", \"port\": 0, "
        "\"passive\": false, \"safe_replace\": false, \"trash_deleted\": false, \"conflict_check\": false, "
        "\"username\": \"\", \"key_file\": \"\", \"description\": \"\", \"tls\": 0, "
        "\"verify_certificate\": true, \"connections_per_account\": 2, \"password_store\": \"file\"},\n"
        " {\"name\": \"Main\", \"protocol\": \"ftp\", \"server\": \"ftp.example.org\", \"port\": 2121, "
        "\"passive\": true, \"safe_replace\": true, \"trash_deleted\": true, \"conflict_check\": true, "
        "\"username\": \"bob\", \"key_file\": \"\", \"description\": \"my \\\"site\\\"\", \"tls\": 1, "
        "\"verify_certificate\": false, \"connections_per_account\": 4, \"password_store\": \"file\"}]\n");

    auto show = RunCli({"account", "show", "Main", "--json"});
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("\"password\": \"set\""), std::string::npos) << show.out;

    // What was stored is the password from the first line, and it is never printed, not even scrambled.
    Account stored;
    // This store stays open while later commands change the file from other processes. The lookups
    // through key further down pass only if they see those changes. key points to store, so store
    // has to outlive it.
    SettingsStore store(path);
    ServersKey key{&store, kServersKeyPath};
    ASSERT_TRUE(FindAccount(&key, "Main", stored));
    EXPECT_EQ(stored.password, secret);
    const std::string scrambled = ScrambleText(secret);
    // The list covers the command that took the password as well as those that print the account,
    // in plain and JSON form.
    for (const auto& r : {set, list, json, show, RunCli({"account", "show", "Main"})}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
        // A piece of eight characters from inside the scrambled text is searched for, so output
        // holding only part of it is caught too.
        EXPECT_EQ(r.out.find(scrambled.substr(1, 8)), std::string::npos);
    }

    // Only the fields given change.
    ASSERT_EQ(RunCli({"account", "set", "Main", "--port", "21", "--active"}).status, 0);
    ASSERT_TRUE(FindAccount(&key, "Main", stored));
    EXPECT_EQ(stored.port, 21u);
    EXPECT_FALSE(stored.passive);
    // This run got empty stdin and no --password-stdin, so the stored password must survive; no
    // input is not the same as an empty password.
    EXPECT_EQ(stored.password, secret);
    EXPECT_EQ(stored.server, "ftp.example.org");
    EXPECT_EQ(stored.tls, kTlsExplicit);
    EXPECT_EQ(stored.connections_per_account, 4u);

    EXPECT_EQ(RunCli({"account", "remove", "Main"}).status, 0);
    EXPECT_EQ(RunCli({"account", "list"}).out, "Backup\n");

    // Turned on again, and shown as a user reads it.
    Account backup;
    ASSERT_TRUE(FindAccount(&key, "Backup", backup));
    EXPECT_FALSE(backup.conflict_check);
    // The line feeds on both sides make this match a complete line, not part of a longer one.
    EXPECT_NE(RunCli({"account", "show", "Backup"}).out.find("\nchanges on the server: not checked\n"),
              std::string::npos);
    ASSERT_EQ(RunCli({"account", "set", "Backup", "--safe-replace", "on", "--conflict-check", "on"}).status,
              0);
    ASSERT_TRUE(FindAccount(&key, "Backup", backup));
    EXPECT_TRUE(backup.safe_replace);
    EXPECT_TRUE(backup.conflict_check);
    const std::string shown = RunCli({"account", "show", "Backup"}).out;
    EXPECT_NE(shown.find("\nsafe replace: on\n"), std::string::npos);
    EXPECT_NE(shown.find("\nchanges on the server: checked before replacing, kept beside\n"),
              std::string::npos)
        << shown;
}

TEST_F(AccountCli, RefusesBadInputWithAClearMessage) {
    // One refused command: its arguments, the exit status, and a piece of the message that must
    // appear on stderr.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Arguments the command cannot accept give status 1, and a well-formed command naming an
    // unknown account gives 2. Numbers are tried just outside their range: 65536 and -1 for a
    // port, 0 and 9 for connections.
    const Case cases[] = {
        {{"account", "set", ""}, 1, "must not be empty"},
        {{"account", "set", "X", "--port", "65536"}, 1, "0 to 65535"},
        {{"account", "set", "X", "--port", "-1"}, 1, "0 to 65535"},
        {{"account", "set", "X", "--tls", "maybe"}, 1, "none, explicit or implicit"},
        {{"account", "set", "a\\b"}, 1, "backslash"},
        {{"account", "set", "X", "--safe-replace", "yes"}, 1, "on or off"},
        {{"account", "set", "X", "--safe-replace"}, 1, "on or off"},
        {{"account", "set", "X", "--conflict-check", "yes"}, 1, "--conflict-check takes on or off"},
        {{"account", "set", "X", "--connections", "0"}, 1, "from 1 to 8"},
        {{"account", "set", "X", "--connections", "9"}, 1, "from 1 to 8"},
        {{"account", "set", "X", "--connections", "two"}, 1, "from 1 to 8"},
        {{"account", "set", "X", "--password", "inline"}, 1, "unknown option"},
        {{"account", "remove", "nobody"}, 2, "nobody"},
        {{"account", "show", "nobody"}, 2, "nobody"},
        {{"account"}, 1, "usage"},
    };
    for (const auto& c : cases) {
        auto r = RunCli(c.args);
        // The last argument labels a failure, so a case needs at least one argument.
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Several cases name a new account X, so one that was created before its options were checked
    // would show up here.
    EXPECT_EQ(RunCli({"account", "list"}).out, "") << "nothing was stored by a refused command";
}

TEST_F(AccountCli, TwoProcessesCreatingAccountsAtOnceLoseNone) {
    constexpr int kEach = 500;
    // Each writer is one shell running the CLI once per account, as a script would.
    auto writer = [&](const std::string& prefix) {
        // For the prefix left this gives: for i in $(seq 1 500); do '<cli>' account set left$i
        // --server h$i || exit 1; done. The exit matters because a loop otherwise returns the
        // status of its last command and would hide an earlier failure.
        std::string script = "for i in $(seq 1 " + std::to_string(kEach) + "); do '" + HARROWDALE_CLI_PATH +
                             "' account set " + prefix + "$i --server h$i || exit 1; done";
        EXPECT_EQ(std::system(script.c_str()), 0);
    };
    std::thread a(writer, "left");
    std::thread b(writer, "right");
    a.join();
    b.join();
    // Opened only after both writers have finished, so it reads the final state.
    SettingsStore store(path);
    AccountMap accounts = ReadAccounts(store);
    // The names are distinct, left1 to left500 and right1 to right500, so 1000 accounts must
    // exist. If one process wrote back a file it had read before the other's change, that change
    // would vanish and the count would fall short.
    EXPECT_EQ(accounts.size(), 2u * kEach);
    // The index operator adds an empty account for a missing name, so the size has to be checked
    // before these lines.
    EXPECT_EQ(accounts["left250"].server, "h250");
    EXPECT_EQ(accounts["right500"].server, "h500");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 covers the set-id and sticky bits too, so the mode must be exactly read and
    // write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// An SFTP account as a user sets one up: an alias of ~/.ssh/config, a key with a passphrase, and a
// host key that ssh already recorded in ~/.ssh/known_hosts.
struct SftpAccountCli : AccountCliFixture {
    test::TempDir home;
    // The CLI inherits this, so it reads ~/.ssh from the temporary folder and not from the home of
    // whoever runs the tests.
    test::ScopedEnv homeEnv{"HOME", home.path()};
    std::string ssh = home.path() + "/.ssh";
    test::GeneratedKey hostKey;
    test::GeneratedKey loginKey;

    void SetUp() override {
        // The folder has to exist before the login key and the two files are written into it.
        std::filesystem::create_directories(ssh);
        hostKey = test::GenerateKey(home.path(), "ed25519", "host_key");
        loginKey = test::GenerateKey(ssh, "ecdsa", "id_ecdsa", "open sesame");
        test::WriteLocalFile(ssh + "/config", "Host web\n  HostName 127.0.0.1\n  Port 2222\n  User deploy\n");
        test::WriteLocalFile(ssh + "/known_hosts", "[127.0.0.1]:2222 " + hostKey.publicLine + "\n");
    }
    // Opens the settings file anew on each call, so it sees what the last command wrote. The
    // account is returned by value because store and key end with the call. An unknown name is
    // recorded as a failure and yields a default account.
    Account Stored(const std::string& name) {
        SettingsStore store(path);
        ServersKey key{&store, kServersKeyPath};
        Account account;
        EXPECT_TRUE(FindAccount(&key, name, account)) << name;
        return account;
    }
};

TEST_F(SftpAccountCli, SetAndShowWithKeyPassphraseAndKnownHostKey) {
    // Two secrets come through one stdin: the first line is the password, the second the
    // passphrase. Options meant for FTP lead to a notice on stderr, but the account is still
    // stored with status 0.
    auto set = RunCli(
        {"account", "set", "Web", "--protocol", "sftp", "--server", "web", "--key", loginKey.privateFile,
         "--password-stdin", "--key-passphrase-stdin", "--tls", "explicit", "--passive"},
        "the password\nopen sesame\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.err.find("--tls means nothing for an SFTP account"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("--passive means nothing for an SFTP account"), std::string::npos) << set.err;
    Account web = Stored("Web");
    EXPECT_EQ(web.protocol, "sftp");
    EXPECT_EQ(web.password, "the password");
    EXPECT_EQ(web.key_passphrase, "open sesame");
    EXPECT_EQ(web.key_file, loginKey.privateFile);
    EXPECT_EQ(web.tls, kTlsExplicit) << "kept for the day the account speaks FTP again";

    const auto show = RunCli({"account", "show", "Web"});
    EXPECT_EQ(show.status, 0) << show.err;
    // The port line shows 0 because the account itself has none, even though the alias leads to
    // port 2222. The host key line comes from known_hosts, not from a connection.
    for (const std::string& line : std::vector<std::string>{
             "protocol: sftp", "port: 0 (SFTP default)", "key file: " + loginKey.privateFile,
             "key passphrase: set", "host key: ssh-ed25519 " + hostKey.fingerprint}) {
        EXPECT_NE(show.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << show.out;
    }
    // Settings that only FTP uses are left out of the display, though tls is still stored.
    for (const char* ftpOnly : {"\ntls:", "\nmode:", "\nverify certificate:"}) {
        EXPECT_EQ(show.out.find(ftpOnly), std::string::npos) << show.out;
    }
    const auto json = RunCli({"account", "show", "Web", "--json"});
    EXPECT_NE(json.out.find("\"host_keys\": [{\"type\": \"ssh-ed25519\", \"fingerprint\": \"" +
                            hostKey.fingerprint + "\"}]"),
              std::string::npos)
        << json.out;
    EXPECT_NE(RunCli({"account", "list", "--json"}).out.find("\"protocol\": \"sftp\""), std::string::npos);
    for (const auto& r : {set, show, json}) {
        EXPECT_EQ(r.out.find("open sesame"), std::string::npos);
        EXPECT_EQ(r.out.find("the password"), std::string::npos);
    }

    // A passphrase must open the key it is for; a protected key given without one is said to need it.
    const auto wrong = RunCli({"account", "set", "Web", "--key-passphrase-stdin"}, "not it\n");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("wrong passphrase"), std::string::npos) << wrong.err;
    // The refused passphrase was not stored over the one that works.
    EXPECT_EQ(Stored("Web").key_passphrase, "open sesame");
    // A missing passphrase is milder than a wrong one: the account is stored and the command only
    // says what is needed.
    const auto unopened =
        RunCli({"account", "set", "Bare", "--protocol", "sftp", "--key", loginKey.privateFile});
    EXPECT_EQ(unopened.status, 0);
    EXPECT_NE(unopened.err.find("the key is protected by a passphrase"), std::string::npos) << unopened.err;

    // Another key does not open with the old key's passphrase; a key given as a relative name is
    // stored as the file it names, whatever folder a later run starts in.
    ASSERT_EQ(::chdir(ssh.c_str()), 0);
    test::GenerateKey(ssh, "ed25519", "id_other");
    ASSERT_EQ(RunCli({"account", "set", "Web", "--key", "id_other"}).status, 0);
    web = Stored("Web");
    EXPECT_EQ(web.key_file, ssh + "/id_other");
    // Choosing a new key clears the old passphrase, which belonged to the other file.
    EXPECT_EQ(web.key_passphrase, "");

    // A host whose key nobody recorded, and the same server on another port.
    ASSERT_EQ(RunCli({"account", "set", "Other", "--protocol", "sftp", "--server", "127.0.0.1"}).status, 0);
    // The record from SetUp is for port 2222 and this account names no port, so the same address
    // alone must not count as a match.
    EXPECT_NE(RunCli({"account", "show", "Other"}).out.find("\nkey file: none\nhost key: not known\n"),
              std::string::npos);

    // SFTP options on an FTP account are kept and said to mean nothing.
    auto ftp = RunCli({"account", "set", "Plain", "--server", "ftp.example.org", "--key", ssh + "/id_other"});
    EXPECT_EQ(ftp.status, 0);
    EXPECT_NE(ftp.err.find("--key means nothing for an FTP account"), std::string::npos) << ftp.err;
    EXPECT_EQ(RunCli({"account", "show", "Plain"}).out.find("host key"), std::string::npos);
}

TEST_F(SftpAccountCli, RefusesWhatIsNoProtocolOrNoPrivateKey) {
    test::WriteLocalFile(home.path() + "/notes.txt", "not a key\n");
    // Here args holds only the options under test; the loop puts the common start of the command
    // in front.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // A bad option value gives status 1, while a key path that cannot be used gives 2. The path
    // cases differ in how they fail: nothing there, a folder, the public half of a pair, and a
    // file of plain text.
    const Case cases[] = {
        {{"--protocol", "scp"}, 1, "--protocol takes ftp or sftp, not 'scp'"},
        {{"--protocol"}, 1, "--protocol needs a value"},
        {{"--key", home.path() + "/missing"}, 2, "No such file or directory"},
        {{"--key", home.path()}, 2, "not a file"},
        {{"--key", loginKey.privateFile + ".pub"},
         2,
         "this is a public key; give the private key (the same name"},
        {{"--key", home.path() + "/notes.txt"},
         2,
         "not a private key (OpenSSH or PEM: ed25519, ecdsa or rsa)"},
    };
    for (const auto& c : cases) {
        // In the first two cases --protocol occurs twice. The valid sftp in front must not keep
        // the later, bad one from being refused.
        std::vector<std::string> args = {"account", "set", "X", "--protocol", "sftp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(RunCli({"account", "list"}).out, "") << "nothing was stored by a refused command";
}

// `account trust` against OpenSSH's own server: the key is shown, and recorded only when a person
// or the fingerprint given says so; only our own known_hosts is ever written.
struct AccountTrustCli : ::testing::Test {
    test::SshTestHome home;
    std::unique_ptr<test::SshdTestServer> server = test::SshdTestServer::Start({{"ed25519", "ecdsa"}});
    std::string ours = home.path() + "/config/known_hosts";
    std::string theirs = home.SshFolder() + "/known_hosts";

    // Stores the account Shell with the address, port, user and key of the running server. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        const Account account = server->AccountFor();
        ASSERT_EQ(
            RunCli({"account", "set", "Shell", "--protocol", "sftp", "--server", account.server, "--port",
                    std::to_string(account.port), "--username", account.username, "--key", account.key_file})
                .status,
            0);
    }
};

TEST_F(AccountTrustCli, RecordsTheKeyOnlyWhenItsFingerprintIsGiven) {
    // RunCli connects stdin to a pipe, so the command has no terminal to ask on. It still prints
    // the key on stdout, then ends with status 3.
    const auto noTerminal = RunCli({"account", "trust", "Shell"});
    EXPECT_EQ(noTerminal.status, 3);
    EXPECT_NE(noTerminal.out.find("Host key of 127.0.0.1:" + std::to_string(server->port()) + ": "),
              std::string::npos)
        << noTerminal.out;
    EXPECT_NE(noTerminal.err.find("not asking without a terminal: give --fingerprint SHA256:"),
              std::string::npos)
        << noTerminal.err;
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, base64 without padding
    // takes 43. The text therefore has the right form and is refused because it does not match.
    const auto wrong =
        RunCli({"account", "trust", "Shell", "--fingerprint", "SHA256:" + std::string(43, 'A')});
    EXPECT_EQ(wrong.status, 3);
    EXPECT_NE(wrong.err.find("nothing was recorded"), std::string::npos) << wrong.err;
    struct stat st {};
    // stat fails while the file does not exist, so a nonzero result means that not even an empty
    // file was created.
    EXPECT_NE(::stat(ours.c_str(), &st), 0) << "nothing recorded by a refused trust";
    EXPECT_NE(RunCli({"account", "show", "Shell"}).out.find("\nhost key: not known\n"), std::string::npos);

    // The fingerprint the command printed is the server's own, as ssh-keygen gives it.
    const std::size_t at = noTerminal.out.find("SHA256:");
    ASSERT_NE(at, std::string::npos);
    // Takes the text from "SHA256:" up to the end of that line, which is the fingerprint with its
    // prefix.
    const std::string shown = noTerminal.out.substr(at, noTerminal.out.find('\n', at) - at);
    const bool isOneOfTheServersKeys =
        std::any_of(server->hostKeys().begin(), server->hostKeys().end(),
                    [&](const test::GeneratedKey& k) { return k.fingerprint == shown; });
    EXPECT_TRUE(isOneOfTheServersKeys) << shown;

    // "SHA256:" is 7 characters long, so this passes the bare digest. The changed-key test passes
    // the prefixed form, and both must be accepted.
    const auto trusted = RunCli({"account", "trust", "Shell", "--fingerprint", shown.substr(7)});
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_NE(trusted.out.find("Recorded"), std::string::npos) << trusted.out;
    EXPECT_NE(RunCli({"account", "show", "Shell"}).out.find(" " + shown + "\n"), std::string::npos);
    // Neither a fingerprint nor a terminal is at hand, yet this succeeds, because a key already on
    // record needs no answer.
    const auto again = RunCli({"account", "trust", "Shell"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("already trusted"), std::string::npos) << again.out;
    EXPECT_NE(::stat(theirs.c_str(), &st), 0) << "the user's known_hosts is never written";
    ASSERT_EQ(::stat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountTrustCli, AChangedKeyIsShownWithBothFingerprintsAndReplacedOnlyInOurFile) {
    test::TempDir other;
    const auto stale = test::GenerateKey(other.path(), "ed25519", "stale");
    // Puts a key the server does not have on record for its port, so the key it presents
    // contradicts the record. The copy of the file taken next is the measure for the check that it
    // stays unchanged.
    home.Trust(server->port(), stale);
    const std::string before = test::ReadLocalFile(theirs);

    const auto refused = RunCli({"account", "trust", "Shell"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.out.find("WARNING: this is not the key on record"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find(stale.fingerprint), std::string::npos) << refused.out;

    // The output names two fingerprints and this takes the first. The trust below works only if
    // the server's present key is printed ahead of the one on record.
    const std::size_t at = refused.out.find("SHA256:");
    const std::string shown = refused.out.substr(at, refused.out.find('\n', at) - at);
    const auto trusted = RunCli({"account", "trust", "Shell", "--fingerprint", shown});
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(test::ReadLocalFile(theirs), before);
    // The user's file still holds the stale key, so this shows that the record in our own file is
    // the one that counts.
    EXPECT_NE(RunCli({"account", "show", "Shell"}).out.find(" " + shown + "\n"), std::string::npos);
}

// On a terminal the command asks; only "y" records.
TEST_F(AccountTrustCli, AsksOnATerminal) {
    // The refusal has to come first. After a "y" the key would be on record, and the next run
    // would end without asking.
    for (const auto& [answer, status] : {std::pair{"n", 3}, std::pair{"y", 0}}) {
        // script(1) gives the command a terminal and passes our input to it.
        const std::string command = "printf '" + std::string(answer) + "\\n' | script -qec \"'" +
                                    HARROWDALE_CLI_PATH + "' account trust Shell\" /dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        const int rc = ::pclose(pipe);
        // A shell returns the status of the last command in a pipeline, here that of script, and
        // so the one of the CLI.
        EXPECT_EQ(WEXITSTATUS(rc), status) << out;
        EXPECT_NE(out.find("Trust this key and record it? [y/N]"), std::string::npos) << out;
    }
    EXPECT_NE(RunCli({"account", "show", "Shell"}).out.find("\nhost key: ssh-"), std::string::npos);
}

// An alias of ~/.ssh/config leads to the server, and its key is recorded under the name and port
// an upload meets.
TEST_F(AccountTrustCli, FollowsAnAliasOfTheSshConfig) {
    home.WriteSshConfig("Host shell\n  HostName 127.0.0.1\n  Port " + std::to_string(server->port()) + "\n");
    // No user or key is given; showing and recording a host key does not need them.
    ASSERT_EQ(RunCli({"account", "set", "Alias", "--protocol", "sftp", "--server", "shell"}).status, 0);
    const auto shown = RunCli({"account", "trust", "Alias"});
    const std::size_t at = shown.out.find("SHA256:");
    ASSERT_NE(at, std::string::npos) << shown.out << shown.err;
    const std::string fingerprint = shown.out.substr(at, shown.out.find('\n', at) - at);
    ASSERT_EQ(RunCli({"account", "trust", "Alias", "--fingerprint", fingerprint}).status, 0);
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // entry must begin with the resolved address and port, not with the alias "shell".
    EXPECT_EQ(test::ReadLocalFile(ours).rfind("[127.0.0.1]:" + std::to_string(server->port()) + " ", 0), 0u)
        << test::ReadLocalFile(ours);
    // Shell names the same server by address and port without the alias, so a key recorded through
    // Alias must be known for it too.
    EXPECT_NE(RunCli({"account", "show", "Shell"}).out.find(" " + fingerprint + "\n"), std::string::npos);
}

TEST_F(AccountTrustCli, RefusesAnFtpAccountAndAnUnknownName) {
    ASSERT_EQ(RunCli({"account", "set", "Plain", "--server", "ftp.example.org"}).status, 0);
    const auto ftp = RunCli({"account", "trust", "Plain"});
    // An account of the wrong kind and an unknown one both give status 2; leaving out the name is
    // a usage error with status 1.
    EXPECT_EQ(ftp.status, 2);
    EXPECT_NE(ftp.err.find("not an SFTP account"), std::string::npos) << ftp.err;
    EXPECT_EQ(RunCli({"account", "trust", "Nobody"}).status, 2);
    EXPECT_EQ(RunCli({"account", "trust"}).status, 1);
}

}  // namespace
}  // namespace harrowdale
