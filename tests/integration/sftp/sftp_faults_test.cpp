// The SFTP client against a scripted server: password logins, a server without posix-rename, a
// write refused midway.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connection/open_connection.h"
#include "support/ssh_servers.h"

namespace harrowdale::test {
namespace {

ConnectionTimeouts Timeouts() {
    ConnectionTimeouts timeouts;
    timeouts.connect = std::chrono::seconds(20);
    timeouts.reply = std::chrono::seconds(20);
    timeouts.transferStall = std::chrono::seconds(20);
    return timeouts;
}

TEST(SftpPasswords, OverPasswordAndOverKeyboardInteractive) {
    struct Case {
        const char* name;
        ScriptedSftpOptions options;
        bool logsIn;
        std::string refusal;  // with a wrong password (or, not logging in, with the right one)
    };
    const std::vector<Case> cases = {
        {"password", {}, true, "Permission denied (password)"},
        {"keyboard-interactive",
         {.keyboardInteractive = true},
         true,
         "Permission denied (keyboard-interactive)"},
        {"password offered, but only keyboard-interactive takes it",
         {.keyboardInteractive = true, .passwordOfferedToo = true},
         true,
         "Permission denied (password,keyboard-interactive)"},
        {"a code asked for after the password",
         {.keyboardInteractive = true, .thenCode = true},
         false,
         "Permission denied (keyboard-interactive)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshTestHome home;
        auto server = ScriptedSftpServer::Start(c.options);
        home.Trust(*server);
        Account account = server->AccountFor();
        auto opened = OpenAccount(account, Timeouts());
        if (c.logsIn) {
            EXPECT_TRUE(opened) << opened.error().text << server->Log();
            account.password = "wrong";
            opened = OpenAccount(account, Timeouts());
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, InternetErrorKind::LoginRefused);
        EXPECT_EQ(opened.error().text, c.refusal);
        // The password answers the question it was asked for, not the one after it.
        EXPECT_EQ(server->Log().find("second answer: same as the password"), std::string::npos)
            << server->Log();
    }
}

TEST(SftpWithoutPosixRename, TheOldFileIsMovedAsideForTheRenameAndTheWayIsSaidOnce) {
    SshTestHome home;
    auto server = ScriptedSftpServer::Start({.posixRename = false});
    home.Trust(*server);
    TempDir local;
    WriteLocalFile(local.path() + "/v", "version ");
    auto opened = OpenAccount(server->AccountFor(), Timeouts());
    ASSERT_TRUE(opened) << opened.error().text;
    RemoteConnection& connection = **opened;
    const std::string notice = connection.TakeNotice();
    EXPECT_NE(notice.find("cannot replace a file in one step"), std::string::npos) << notice;
    EXPECT_EQ(connection.TakeNotice(), "") << "said once per connection";

    // A new name, then twice onto a taken one: after the first the connection knows to move aside.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WriteLocalFile(local.path() + "/v", "version " + std::to_string(round));
        ASSERT_TRUE(connection.PutFile(local.path() + "/v", "/.page.hwdpart"));
        auto renamed = connection.Rename("/.page.hwdpart", "/page");
        ASSERT_TRUE(renamed) << renamed.error().error.text;
        EXPECT_EQ(ReadLocalFile(server->root() + "/page"), "version " + std::to_string(round));
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/.page.hwdold"));
        EXPECT_FALSE(std::filesystem::exists(server->root() + "/.page.hwdpart"));
    }
    // One left aside by a broken replace does not stand in the way.
    WriteLocalFile(server->root() + "/.page.hwdold", "stale");
    ASSERT_TRUE(connection.PutFile(local.path() + "/v", "/.page.hwdpart"));
    ASSERT_TRUE(connection.Rename("/.page.hwdpart", "/page"));
    EXPECT_EQ(ReadLocalFile(server->root() + "/page"), "version 2");
    EXPECT_FALSE(std::filesystem::exists(server->root() + "/.page.hwdold"));
}

TEST(SftpRefusals, AWriteRefusedMidwayGivesTheServersWordsAndTheConnectionStaysInStep) {
    SshTestHome home;
    auto server = ScriptedSftpServer::Start({.refuseWriteAfter = 300 * 1024});
    home.Trust(*server);
    TempDir local;
    WriteLocalFile(local.path() + "/big", std::string(1 << 20, 'b'));
    WriteLocalFile(local.path() + "/small", "small");
    auto opened = OpenAccount(server->AccountFor(), Timeouts());
    ASSERT_TRUE(opened) << opened.error().text;
    RemoteConnection& connection = **opened;
    auto put = connection.PutFile(local.path() + "/big", "/big");
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().kind, InternetErrorKind::Refused);
    EXPECT_EQ(put.error().text, "Quota exceeded");
    EXPECT_EQ(connection.LastResponse(), "Quota exceeded");
    // Every reply to the writes still in flight was read: the next request meets its own answer.
    EXPECT_TRUE(connection.StillOpen());
    auto next = connection.PutFile(local.path() + "/small", "/small");
    EXPECT_TRUE(next) << next.error().text;
    EXPECT_EQ(ReadLocalFile(server->root() + "/small"), "small");
}

}  // namespace
}  // namespace harrowdale::test
