// The keyring layer against a real GNOME Keyring on a private bus: what is filed where, what a
// locked or silent keyring gives, and the account operations built on it.

#include <gtest/gtest.h>

#include <chrono>

#include "secrets/account_secrets.h"
#include "secrets/keyring.h"
#include "servers/account_store.h"
#include "support/ftp_servers.h"
#include "support/private_keyring.h"

namespace harrowdale {
namespace {

using namespace std::chrono_literals;

// Calls the keyring functions and the account operations above them directly, and checks after
// each step what the keyring holds, what the settings file holds and what the caller is told.
// KeyringTest gives a test its own keyring and settings file; tests lock or freeze that keyring
// between calls to bring about a particular KeyringFault. NoKeyringTest starts no keyring and
// expects passwords to land in the file with a message saying so. PasswordChange builds a change
// that sets the password and leaves the passphrase untouched.
SecretChange PasswordChange(std::string password) {
    SecretChange change;
    change.password = std::move(password);
    return change;
}

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateKeyring::Available()) {
            GTEST_SKIP()
                << "gnome-keyring or dbus-daemon is not installed (scripts/install-deps installs them)";
        }
        keyring_ = std::make_unique<test::PrivateKeyring>();
    }

    SettingsStore& Store() { return store_; }

    // Gives the raw text of the file, so a test can search for what is really written there
    // instead of what ReadAccounts makes of it.
    std::string SettingsText() { return test::ReadLocalFile(config_.path() + "/harrowdale.reg"); }

    test::TempDir config_;
    // Needs the path of config_, which therefore has to be declared before it.
    SettingsStore store_{config_.path() + "/harrowdale.reg"};
    std::unique_ptr<test::PrivateKeyring> keyring_;
};

TEST_F(KeyringTest, StoresReadsAndRemovesUnderOurOwnAttributesAndLabel) {
    ASSERT_TRUE(CheckKeyring());
    ASSERT_TRUE(StoreInKeyring({"Home", "ftp.example.com", "bob", SecretKind::Password}, "pässword 1"));
    // Asks for all five attributes at once, among them "application", which the caller of
    // StoreInKeyring does not pass. The password has a letter outside ASCII to show that such text
    // comes back unchanged.
    EXPECT_EQ(keyring_->Find({{"application", "harrowdale"},
                              {"account", "Home"},
                              {"server", "ftp.example.com"},
                              {"user", "bob"},
                              {"kind", "password"}}),
              "pässword 1");
    EXPECT_EQ(keyring_->Labels(), std::vector<std::string>{"Harrowdale: Home (bob@ftp.example.com)"});

    // A new server or user name replaces the entry rather than adding a second one beside it.
    ASSERT_TRUE(StoreInKeyring({"Home", "sftp.example.com", "ann", SecretKind::Password}, "second"));
    EXPECT_EQ(keyring_->Labels(), std::vector<std::string>{"Harrowdale: Home (ann@sftp.example.com)"});
    auto read = ReadFromKeyring("Home", SecretKind::Password);
    ASSERT_TRUE(read) << KeyringProblem(read.error());
    EXPECT_EQ(*read, "second");
    // Another account and another kind are other entries.
    EXPECT_EQ(ReadFromKeyring("home", SecretKind::Password).error().fault, KeyringFault::Missing);
    EXPECT_EQ(ReadFromKeyring("Home", SecretKind::KeyPassphrase).error().fault, KeyringFault::Missing);

    ASSERT_TRUE(RemoveFromKeyring("Home", SecretKind::Password));
    EXPECT_EQ(ReadFromKeyring("Home", SecretKind::Password).error().fault, KeyringFault::Missing);
    EXPECT_TRUE(RemoveFromKeyring("Home", SecretKind::Password)) << "removing what is gone is no error";
}

TEST_F(KeyringTest, LockedKeyringIsSaidSoForReadingAndStoringAndNeverUnlocked) {
    // Stored before locking, so the failed read below is due to the lock and not to a missing
    // entry.
    ASSERT_TRUE(StoreInKeyring({"Home", "h", "u", SecretKind::Password}, "secret"));
    keyring_->Lock();
    auto read = ReadFromKeyring("Home", SecretKind::Password);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().fault, KeyringFault::Locked);
    EXPECT_EQ(KeyringProblem(read.error()), "it is locked");
    // Still locked after the read above, so reading did not unlock the keyring. Storing under an
    // account with no entry yet is refused for the same reason.
    auto stored = StoreInKeyring({"Other", "h", "u", SecretKind::Password}, "x");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().fault, KeyringFault::Locked);

    keyring_->Unlock();
    read = ReadFromKeyring("Home", SecretKind::Password);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "secret");
}

TEST_F(KeyringTest, SilentKeyringEndsEachCallAtItsDeadline) {
    ASSERT_TRUE(StoreInKeyring({"Home", "h", "u", SecretKind::Password}, "secret"));
    keyring_->Freeze();
    // The second round shows that a call which ran out of time does not change what the next one
    // reports.
    for (int call = 0; call < 2; ++call) {
        auto read = ReadFromKeyring("Home", SecretKind::Password, 500ms);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().fault, KeyringFault::NoAnswer) << read.error().detail;
        EXPECT_EQ(KeyringProblem(read.error()), "it does not answer");
    }
    // A keyring that does not answer in time is no error when choosing a place for a secret: the
    // plan falls back to the file.
    EXPECT_EQ(PlanSecretPlacement(500ms).store, PasswordStore::File);
    keyring_->Thaw();
    // The calls given up above must not spoil this one, which gets the right answer once the
    // keyring runs again.
    auto read = ReadFromKeyring("Home", SecretKind::Password);
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, "secret");
}

TEST_F(KeyringTest, SavedAccountLeavesNoPasswordInTheSettingsFile) {
    // The function edits the ordinary fields, while the password travels separately in the
    // SecretChange, so that SaveAccount can decide where to put it.
    auto saved = SaveAccount(
        Store(), "Home", [](Account& a) { a.server = "ftp.example.com", a.username = "bob"; },
        PasswordChange("hunter2"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->store, PasswordStore::Keyring);
    EXPECT_EQ(saved->message, "Password stored in the keyring");

    const std::string text = SettingsText();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    // Searches for the scrambled form as well as the plain one, since the file stores passwords
    // scrambled.
    EXPECT_EQ(text.find(ScrambleText(std::string("hunter2"))), std::string::npos);
    EXPECT_EQ(text.find("\"password\"="), std::string::npos) << text;
    // This value is what tells a later reader to look in the keyring.
    EXPECT_NE(text.find("\"password_store\"=\"keyring\""), std::string::npos) << text;

    const Account stored = ReadAccounts(Store()).at("Home");
    EXPECT_EQ(stored.password_store, PasswordStore::Keyring);
    // An empty password in an account read from the file does not mean that it has none. Code that
    // needs the secret has to go through ReadAccountSecret, which follows password_store.
    EXPECT_EQ(stored.password, "");
    auto password = ReadAccountSecret("Home", stored, SecretKind::Password);
    ASSERT_TRUE(password) << password.error().message;
    EXPECT_EQ(*password, "hunter2");

    // Changing other fields keeps the keyring's entry; the file still holds no password.
    ASSERT_TRUE(SaveAccount(
        Store(), "Home", [](Account& a) { a.port = 2121; }, SecretChange{}));
    EXPECT_EQ(*ReadFromKeyring("Home", SecretKind::Password), "hunter2");
    EXPECT_EQ(SettingsText().find("\"password\"="), std::string::npos);
}

TEST_F(KeyringTest, KeyPassphraseGoesWithThePasswordAndBothComeBackForLoggingIn) {
    SecretChange secrets;
    secrets.password = "pw";
    secrets.key_passphrase = "open sesame";
    ASSERT_TRUE(SaveAccount(
        Store(), "Box", [](Account& a) { a.protocol = kProtocolSftp, a.key_file = "/k/id_ed25519"; },
        secrets));
    const std::string text = SettingsText();
    EXPECT_EQ(text.find("\"key_passphrase\"="), std::string::npos) << text;
    EXPECT_EQ(text.find(ScrambleText(std::string("open sesame"))), std::string::npos);
    // The kind is filed as "key passphrase" with a space, unlike the key_passphrase name used in
    // the settings file.
    EXPECT_EQ(keyring_->Find({{"account", "Box"}, {"kind", "key passphrase"}}), "open sesame");

    // Fetches both secrets in one call, given the account as read from the file.
    auto login = ReadLoginSecrets("Box", ReadAccounts(Store()).at("Box"));
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_EQ(login->password, "pw");
    EXPECT_EQ(login->key_passphrase, "open sesame");

    // Back to the file moves both, and leaves nothing of ours in the keyring.
    ASSERT_TRUE(MoveAccountSecrets(Store(), "Box", PasswordStore::File));
    // Read again from the store, because the move changes the saved account and not a copy read
    // earlier.
    const Account box = ReadAccounts(Store()).at("Box");
    EXPECT_EQ(box.password, "pw");
    EXPECT_EQ(box.key_passphrase, "open sesame");
    EXPECT_TRUE(keyring_->Labels().empty());
}

TEST_F(KeyringTest, LockedKeyringAtSavingPutsThePasswordInTheFileAndSaysWhy) {
    // Locked before saving, because the place for the password is chosen at that moment. Saving
    // still succeeds, by way of the file, whereas moving secrets out of a locked keyring is
    // refused.
    keyring_->Lock();
    auto saved = SaveAccount(
        Store(), "Home", [](Account& a) { a.server = "h"; }, PasswordChange("pw"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->store, PasswordStore::File);
    EXPECT_EQ(saved->message,
              "The keyring cannot be used (it is locked): password stored in the settings file (scrambled, "
              "readable only by you)");
    const Account stored = ReadAccounts(Store()).at("Home");
    EXPECT_EQ(stored.password_store, PasswordStore::File);
    EXPECT_EQ(stored.password, "pw");
}

TEST_F(KeyringTest, ReadingALockedOrMissingEntryNamesTheAccountAndWhy) {
    // This account is never saved. Its password_store value alone sends ReadAccountSecret to the
    // keyring, which at first has no entry for the name.
    Account account;
    account.password_store = PasswordStore::Keyring;
    auto missing = ReadAccountSecret("Home", account, SecretKind::Password);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "Cannot read the password of Home from the keyring: it holds no entry for this account");

    // With an entry present and the keyring locked, the same call now fails for the other reason,
    // and the message changes only in its last part.
    ASSERT_TRUE(StoreInKeyring({"Home", "h", "u", SecretKind::Password}, "pw"));
    keyring_->Lock();
    auto locked = ReadAccountSecret("Home", account, SecretKind::Password);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message, "Cannot read the password of Home from the keyring: it is locked");
}

TEST_F(KeyringTest, MovesPasswordsBothWaysCheckingEachBeforeTheOldCopyGoes) {
    // Two accounts from before the keyring: passwords in the file, no "password_store" value.
    Account home;
    home.server = "h", home.username = "bob", home.password = "one";
    Account shop;
    // Shop is given no password on purpose; the empty one has to survive the move as well.
    shop.server = "s", shop.username = "ann";
    ASSERT_TRUE(StoreAccount(Store(), "Home", home));
    ASSERT_TRUE(StoreAccount(Store(), "Shop", shop));

    for (const char* name : {"Home", "Shop"}) {
        auto moved = MoveAccountSecrets(Store(), name, PasswordStore::Keyring);
        ASSERT_TRUE(moved) << moved.error();
        // The result has three outcomes: an error, true when secrets were moved, and false when
        // they were already in the place asked for. That is why the value is checked as well as
        // the success.
        EXPECT_TRUE(*moved);
    }
    EXPECT_EQ(SettingsText().find("\"password\"="), std::string::npos);
    EXPECT_EQ(*ReadFromKeyring("Home", SecretKind::Password), "one");
    // An empty password is kept as one: a missing entry never reads as empty.
    EXPECT_EQ(*ReadFromKeyring("Shop", SecretKind::Password), "");
    EXPECT_FALSE(*MoveAccountSecrets(Store(), "Home", PasswordStore::Keyring)) << "already there";

    // Back into the file: a locked keyring moves nothing and loses nothing.
    keyring_->Lock();
    auto refused = MoveAccountSecrets(Store(), "Home", PasswordStore::File);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot read the password of Home from the keyring: it is locked");
    // After the refusal the saved account still points to the keyring, so its password can be
    // found again once that is unlocked.
    EXPECT_EQ(ReadAccounts(Store()).at("Home").password_store, PasswordStore::Keyring);
    keyring_->Unlock();

    auto moved = MoveAccountSecrets(Store(), "Home", PasswordStore::File);
    ASSERT_TRUE(moved) << moved.error();
    home = ReadAccounts(Store()).at("Home");
    EXPECT_EQ(home.password_store, PasswordStore::File);
    EXPECT_EQ(home.password, "one");
    // The keyring's copy goes once the password is in the file, so only one of the two places
    // holds it.
    EXPECT_EQ(ReadFromKeyring("Home", SecretKind::Password).error().fault, KeyringFault::Missing);
    // Not dereferenced, unlike the "already there" check above: an unknown account is an error,
    // not a move with nothing to do.
    EXPECT_FALSE(MoveAccountSecrets(Store(), "Nobody", PasswordStore::File));
}

TEST_F(KeyringTest, CopiesAndRemovesAnAccountsEntry) {
    ASSERT_TRUE(SaveAccount(
        Store(), "Home", [](Account& a) { a.server = "h", a.username = "bob"; }, PasswordChange("pw")));
    const Account home = ReadAccounts(Store()).at("Home");
    // Files the same password under the second name. The account passed in tells where the secret
    // is kept, and the original entry stays.
    ASSERT_TRUE(CopyAccountSecrets("Home", "Home 2", home));
    EXPECT_EQ(*ReadFromKeyring("Home 2", SecretKind::Password), "pw");
    EXPECT_EQ(*ReadFromKeyring("Home", SecretKind::Password), "pw");

    ASSERT_TRUE(RemoveAccountSecrets("Home", home));
    EXPECT_EQ(ReadFromKeyring("Home", SecretKind::Password).error().fault, KeyringFault::Missing);
    // The two entries are independent, so removing the first leaves the copy readable.
    EXPECT_EQ(*ReadFromKeyring("Home 2", SecretKind::Password), "pw");

    // An account kept in the file has nothing in the keyring to copy or remove, and asks nothing.
    Account inFile;
    // password_store is left at its default, which counts as the file. Both calls then succeed
    // without touching the keyring, and no entry for B appears.
    inFile.password = "x";
    EXPECT_TRUE(CopyAccountSecrets("A", "B", inFile));
    EXPECT_EQ(ReadFromKeyring("B", SecretKind::Password).error().fault, KeyringFault::Missing);
}

// Without a keyring: the file, as before, and said so. No test keyring is started for these.
class NoKeyringTest : public ::testing::Test {
protected:
    test::TempDir config_;
    SettingsStore store_{config_.path() + "/harrowdale.reg"};
};

TEST_F(NoKeyringTest, WithoutASessionBusTheFileIsUsedAtOnce) {
    // The tests' own main points the bus address at a socket that is not there.
    const auto start = std::chrono::steady_clock::now();
    auto checked = CheckKeyring();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().fault, KeyringFault::NoBus);
    {
        // Takes away the bus address and points the runtime directory at a folder without a bus
        // socket, so the usual place to look for a session bus leads nowhere either.
        test::ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        test::ScopedEnv noRuntime("XDG_RUNTIME_DIR", config_.path());
        EXPECT_EQ(CheckKeyring().error().fault, KeyringFault::NoBus);
    }
    // The edit does nothing, since only the place of the password matters here.
    auto saved = SaveAccount(
        store_, "Home", [](Account&) {}, PasswordChange("pw"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->store, PasswordStore::File);
    EXPECT_EQ(saved->message, kStoredInFileNoKeyring);
    // A wait for a keyring lasts its whole deadline; the file's write may be slow on a busy disk.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kKeyringDeadline) << "no keyring was waited for";
    // The choice is written down for the file too, not just for the keyring.
    EXPECT_NE(test::ReadLocalFile(config_.path() + "/harrowdale.reg").find("\"password_store\"=\"file\""),
              std::string::npos);
}

TEST_F(NoKeyringTest, ABusWithoutTheSecretServiceFallsBackToTheFileAndSaysSo) {
    // Asks only for dbus-daemon, as this test needs a bus but no keyring on it.
    if (!test::PrivateSessionBus::Available()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    // Has to be running before CheckKeyring is called. The bus now answers but offers no secret
    // service, which gives NoService where the test above got NoBus.
    test::PrivateSessionBus bus;
    auto checked = CheckKeyring();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().fault, KeyringFault::NoService) << checked.error().detail;
    auto saved = SaveAccount(
        store_, "Home", [](Account&) {}, PasswordChange("pw"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->store, PasswordStore::File);
    // The message is the same as without a bus. A locked keyring, by contrast, is named as the
    // reason in the message.
    EXPECT_EQ(saved->message, kStoredInFileNoKeyring);
    EXPECT_EQ(ReadAccounts(store_).at("Home").password, "pw");
}

}  // namespace
}  // namespace harrowdale
