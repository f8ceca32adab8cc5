// An account whose password is in the keyring: read when the connection opens; a locked keyring
// holds the jobs (said once) until it opens, and never lets the login go without the password.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "secrets/keyring.h"
#include "support/alert_recorder.h"
#include "support/private_keyring.h"
#include "upload_world.h"

namespace harrowdale::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(UploadKeyring, LockedKeyringHoldsTheJobsSaidOnceAndTheyGoWhenItOpens) {
    if (!PrivateKeyring::Available()) {
        GTEST_SKIP() << "gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs them)";
    }
    PrivateKeyring keyring;
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    auto alerts = std::make_shared<AlertRecorder>();
    world.queue.SetNotifier(alerts);
    const FtpLogin login = server->Login();
    Account account = AccountFor(login);
    account.password.clear();
    account.password_store = PasswordStore::Keyring;
    world.AddAccount("site", account);
    ASSERT_TRUE(StoreInKeyring({"site", login.server, login.username, SecretKind::Password}, login.password));
    keyring.Lock();

    const std::string a = world.MakeFile("a.txt", "a");
    world.queue.Push("site", a, "/a.txt");
    world.Start();

    const std::string expected = "Cannot read the password of site from the keyring: it is locked";
    std::string line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    EXPECT_EQ(line, expected);
    // Several pauses later the job still waits, nothing more was said, and the server never saw a
    // login attempt.
    auto status = world.WaitFor([](const UploadQueueStatus& s) { return s.kept >= 3; });
    EXPECT_GE(status.kept, 3u);
    EXPECT_EQ(status.givenUp, 0u);
    EXPECT_EQ(world.TakeLines(), Lines{});
    const auto raised = alerts->Taken();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, UploadAlertKind::SecretUnreadable);
    EXPECT_EQ(raised[0].subject, "site");
    EXPECT_EQ(raised[0].reason, expected);
    const auto rows = world.queue.Transfers().rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].reason, expected);

    keyring.Unlock();
    status = world.WaitFor([](const UploadQueueStatus& s) { return s.uploaded == 1; });
    EXPECT_EQ(status.uploaded, 1u);
    EXPECT_EQ(ReadLocalFile(server->LocalPath("/a.txt")), "a");
}

TEST(UploadKeyring, MissingEntryIsNeverAnEmptyPassword) {
    if (!PrivateKeyring::Available()) {
        GTEST_SKIP() << "gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs them)";
    }
    PrivateKeyring keyring;
    auto server = FtpTestServer::StartPyftpdlib();
    UploadWorld world;
    const FtpLogin login = server->Login();
    Account account = AccountFor(login);
    account.password.clear();
    account.password_store = PasswordStore::Keyring;
    world.AddAccount("site", account);
    world.queue.Push("site", world.MakeFile("a.txt", "a"), "/a.txt");
    world.Start();

    std::string line;
    ASSERT_TRUE(world.queue.Log().WaitTakeOldest(line, 60s));
    EXPECT_EQ(line, "Cannot read the password of site from the keyring: it holds no entry for this account");
    auto status = world.WaitFor([](const UploadQueueStatus& s) { return s.kept >= 2; });
    EXPECT_EQ(status.givenUp, 0u);

    // Setting the password is all it takes: the next pause's end finds it.
    ASSERT_TRUE(StoreInKeyring({"site", login.server, login.username, SecretKind::Password}, login.password));
    status = world.WaitFor([](const UploadQueueStatus& s) { return s.uploaded == 1; });
    EXPECT_EQ(status.uploaded, 1u);
}

}  // namespace
}  // namespace harrowdale::test
