// harrowdale-cli's account commands with a real keyring, and without one.

#include <gtest/gtest.h>

#include <string>

#include "secrets/keyring.h"
#include "servers/account_store.h"
#include "support/ftp_servers.h"
#include "support/private_keyring.h"
#include "support/run_cli.h"

namespace harrowdale {
namespace {

using testing::RunHarrowdaleCli;

// Runs the account commands of harrowdale-cli and follows each password to where it ends up: the
// settings file or the keyring. The fixture starts a private keyring and names a temporary
// settings directory in HARROWDALE_CONFIG_DIR, so a test can look into both stores itself and
// compare them with what the program printed. The last test has no fixture and starts no keyring,
// which shows what the commands do when there is none.
class KeyringCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateKeyring::Available()) {
            GTEST_SKIP()
                << "gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs them)";
        }
        keyring_ = std::make_unique<test::PrivateKeyring>();
    }
    std::string SettingsText() { return test::ReadLocalFile(config_.path() + "/harrowdale.reg"); }

    test::TempDir config_;
    // Must stay below config_: members are built in the order they are declared, and this one
    // needs the path.
    test::ScopedEnv configDir_{"HARROWDALE_CONFIG_DIR", config_.path()};
    std::unique_ptr<test::PrivateKeyring> keyring_;
};

TEST_F(KeyringCli, SetShowListRemoveWithTheKeyring) {
    // The newline that ends the input is not part of the password, as the lookup below shows.
    auto set = RunHarrowdaleCli(
        {"account", "set", "Home", "--server", "ftp.example.com", "--username", "bob", "--password-stdin"},
        "s3cret pass\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "Password stored in the keyring\n");
    const std::string text = SettingsText();
    EXPECT_EQ(text.find("\"password\"="), std::string::npos) << text;
    // The file would hold a password in scrambled form, so a search for the plain text alone would
    // prove little.
    EXPECT_EQ(text.find(ScrambleText(std::string("s3cret pass"))), std::string::npos);
    EXPECT_EQ(keyring_->Find({{"application", "harrowdale"}, {"account", "Home"}, {"kind", "password"}}),
              "s3cret pass");
    EXPECT_EQ(keyring_->Labels(), std::vector<std::string>{"Harrowdale: Home (bob@ftp.example.com)"});

    auto show = RunHarrowdaleCli({"account", "show", "Home"});
    EXPECT_NE(show.out.find("password: in the keyring\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("password store: the keyring\n"), std::string::npos) << show.out;
    auto json = RunHarrowdaleCli({"account", "list", "--json"});
    EXPECT_NE(json.out.find("\"password_store\": \"keyring\""), std::string::npos) << json.out;
    // Neither the plain nor the JSON output may give the password away.
    for (const auto* out : {&show.out, &json.out}) {
        EXPECT_EQ(out->find("s3cret"), std::string::npos);
    }

    auto removed = RunHarrowdaleCli({"account", "remove", "Home"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // The kind is left out of the search, so a leftover entry of another kind under this account
    // would be found too.
    EXPECT_EQ(keyring_->Find({{"application", "harrowdale"}, {"account", "Home"}}), std::nullopt);
}

TEST_F(KeyringCli, MovePasswordsBothWaysAndALockedKeyringMovesNothing) {
    {
        // Stored straight through StoreAccount, both passwords begin in the settings file. The
        // block closes the store before the program works on the same file.
        SettingsStore store(config_.path() + "/harrowdale.reg");
        Account a;
        a.server = "a.example";
        a.password = "pa";
        Account b;
        b.server = "b.example";
        b.password = "pb";
        ASSERT_TRUE(StoreAccount(store, "A", a));
        ASSERT_TRUE(StoreAccount(store, "B", b));
    }
    auto one = RunHarrowdaleCli({"account", "move-passwords", "--to", "keyring", "A"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "A: password moved to the keyring\n");
    // Without a name the command goes through all accounts: A, moved just before, is reported as
    // already there and does not make the command fail.
    auto all = RunHarrowdaleCli({"account", "move-passwords", "--to", "keyring"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "A: password already in the keyring\nB: password moved to the keyring\n");
    EXPECT_EQ(SettingsText().find("\"password\"="), std::string::npos);

    keyring_->Lock();
    auto locked = RunHarrowdaleCli({"account", "move-passwords", "--to", "file"});
    EXPECT_EQ(locked.status, 2);
    EXPECT_NE(locked.err.find("Cannot read the password of A from the keyring: it is locked"),
              std::string::npos)
        << locked.err;
    keyring_->Unlock();

    auto back = RunHarrowdaleCli({"account", "move-passwords", "--to", "file"});
    ASSERT_EQ(back.status, 0) << back.err;
    // Both accounts are reported as moved, so the attempt on the locked keyring had left both
    // passwords where they were.
    EXPECT_EQ(back.out, "A: password moved to the settings file\nB: password moved to the settings file\n");
    // Opened only now, so that it reads what the program has written.
    SettingsStore store(config_.path() + "/harrowdale.reg");
    EXPECT_EQ(ReadAccounts(store).at("A").password, "pa");
    EXPECT_EQ(ReadAccounts(store).at("B").password, "pb");
    EXPECT_TRUE(keyring_->Labels().empty());
}

TEST(KeyringCliWithout, NoKeyringStoresInTheFileAndSaysSo) {
    test::TempDir config;
    test::ScopedEnv configDir("HARROWDALE_CONFIG_DIR", config.path());
    auto set = RunHarrowdaleCli({"account", "set", "Home", "--server", "h", "--password-stdin"}, "pw\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(
        set.out,
        "No keyring available: password stored in the settings file (scrambled, readable only by you)\n");
    auto show = RunHarrowdaleCli({"account", "show", "Home"});
    EXPECT_NE(show.out.find("password store: the settings file\n"), std::string::npos) << show.out;
    auto move = RunHarrowdaleCli({"account", "move-passwords", "--to", "keyring"});
    // An explicit move to the keyring fails with status 2 when there is none, whereas account set
    // above fell back to the file and ended with 0.
    EXPECT_EQ(move.status, 2);
    EXPECT_EQ(
        move.err,
        "harrowdale-cli: no password was moved: the keyring cannot be used (this session has no keyring (no "
        "D-Bus session bus))\n");
    SettingsStore store(config.path() + "/harrowdale.reg");
    // The refused move has left the password readable in the file.
    EXPECT_EQ(ReadAccounts(store).at("Home").password, "pw");
}

}  // namespace
}  // namespace harrowdale
