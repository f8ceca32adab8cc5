/*
 * Checks how accounts are saved, loaded, found, updated and deleted in a settings file of
 * registry-style text. A test either stores accounts through the account functions or writes the
 * raw text of one account named Hand. It reads back through the same functions, or looks at the
 * raw values where the stored form itself matters. Raw text must be in the file before the key is
 * opened, and the open key is then passed to the load, find and delete calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "servers/account_store.h"
#include "support/ftp_servers.h"

namespace harrowdale {
namespace {

// Members are initialised in the order of their declaration: path needs dir, and store needs path,
// so this order must stay. GoogleTest builds a new fixture for each test, so no test sees
// another's file.
struct AccountStoreFixture : ::testing::Test {
    test::TempDir dir;
    std::string path = dir.path() + "/harrowdale.reg";
    SettingsStore store{path};

    // Opening with the default arguments creates the key when it is missing, so a test that must
    // leave no file behind can't use this.
    ServersKey Key() { return *OpenServersKey(store); }

    // Reads the file afresh on each call and returns null when the subkey is missing. The static
    // pointer owns the tree that the result points into, which keeps the result valid after the
    // return. The next call replaces that tree, so finish with one result before asking for
    // another.
    const RegKey* Subkey(std::string_view name) {
        static std::shared_ptr<const RegTree> keep;
        keep = *store.Read();
        return keep->Find(std::string(kServersKeyPath) + "\\" + std::string(name));
    }

    void WriteFile(const std::string& accountSection) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the test reads it. Opening it also discards the old content, which lets a loop
        // write one case after another.
        std::ofstream(path) << "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Servers\\Hand]\n"
                            << accountSection;
    }
};

using AccountStore = AccountStoreFixture;

// Fills in many fields so that one lost on the way shows up in a comparison. conflict_check keeps
// its default, so it is not among the stored names that the map test lists.
Account FullAccount() {
    Account a;
    a.server = "ftp.example.org";
    a.description = "line one\r\nline two with ünïcode";
    a.username = "user@example.org";
    a.password = "p\"ss\\wörd 😀";
    a.passive = true;
    a.port = 2121;
    a.tls = kTlsExplicit;
    a.safe_replace = false;
    a.verify_certificate = false;
    a.connections_per_account = 5;
    a.protocol = kProtocolSftp;
    a.key_file = "/home/u/.ssh/id_ed25519";
    a.key_passphrase = "kéy pass";
    return a;
}

TEST_F(AccountStore, PasswordStoreDecidesWhetherTheFileHoldsThePassword) {
    struct Case {
        const char* section;
        PasswordStore store;
        const char* password;
    };
    const Case cases[] = {
        // Written before the keyring: no "password_store", the password as always.
        {"\"password\"=\"plain\"\n", PasswordStore::File, "plain"},
        {"\"password\"=\"plain\"\n\"password_store\"=\"file\"\n", PasswordStore::File, "plain"},
        // A hand-left password beside "keyring" is not used: the keyring's is.
        {"\"password\"=\"plain\"\n\"password_store\"=\"keyring\"\n", PasswordStore::Keyring, ""},
        {"\"password_store\"=\"Keyring\"\n", PasswordStore::Keyring, ""},
    };
    for (const Case& c : cases) {
        WriteFile(c.section);
        const Account hand = ReadAccounts(store).at("Hand");
        EXPECT_EQ(hand.password_store, c.store) << c.section;
        EXPECT_EQ(hand.password, c.password) << c.section;
    }

    // Moving to the keyring takes the stored password out of the file, scrambled form and all.
    WriteFile("\"password\"=\"" + ScrambleText(std::string("secret")) + "\"\n");
    ASSERT_TRUE(UpdateAccount(store, "Hand", [](Account& a) {
        a.password_store = PasswordStore::Keyring;
        a.password.clear();
    }));
    // The value must be gone, not just empty: an empty password kept in the file is stored as "=".
    EXPECT_EQ(Subkey("Hand")->Query("password"), nullptr);
    EXPECT_EQ(*Subkey("Hand")->Query("password_store")->AsText(), "keyring");
}

TEST_F(AccountStore, SavedAccountsLoadBackInMapOrder) {
    ServersKey key = Key();
    AccountMap map;
    map["zeta"] = FullAccount();
    map["Alpha"] = Account{};
    map["Alpha"].server = "alpha.example.org";
    ASSERT_TRUE(SaveAccounts(&key, map));

    AccountMap loaded;
    // Loading must replace the map's content; this entry would otherwise remain and break the
    // comparison.
    loaded["stale"] = Account{};
    ASSERT_TRUE(LoadAccounts(&key, loaded));
    EXPECT_EQ(loaded, map);

    // The six values in their order, then the two secure-transfer values, the connections and the
    // SFTP values.
    std::vector<std::string> names;
    for (const auto& value : Subkey("zeta")->values()) {
        names.push_back(value.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"description", "server", "port", "passive", "username",
                                               "password", "tls", "verify_certificate", "safe_replace",
                                               "connections_per_account", "protocol", "key_file",
                                               "key_passphrase", "password_store"}));
    EXPECT_EQ(Subkey("zeta")->Query("port")->type, kRegDword);
    // The password and passphrase are not in the file as typed, though the comparison above shows
    // that they load back whole.
    EXPECT_NE(Subkey("zeta")->Query("password")->AsText(), FullAccount().password);
    EXPECT_NE(Subkey("zeta")->Query("key_passphrase")->AsText(), FullAccount().key_passphrase);
    EXPECT_EQ(Subkey("zeta")->Query("protocol")->AsText(), "sftp");
}

TEST_F(AccountStore, EmptyCredentialsAreStoredAsEqualsSign) {
    ASSERT_TRUE(StoreAccount(store, "anon", Account{}));
    EXPECT_EQ(Subkey("anon")->Query("username")->AsText(), "=");
    EXPECT_EQ(Subkey("anon")->Query("password")->AsText(), "=");
    ServersKey key = Key();
    Account found;
    // Preset to show that a stored "=" overwrites the caller's text with an empty one.
    found.username = "x";
    ASSERT_TRUE(FindAccount(&key, "anon", found));
    EXPECT_EQ(found, Account{});
}

TEST_F(AccountStore, HandEnteredAndMalformedValuesReadAsTheyShould) {
    const std::string longText(1000, 'd');
    // Here tls has a number type but two bytes in place of four, and server holds the UTF-16 bytes
    // of "hi" with no zero unit after them. The lookup must still succeed, with a substitute for
    // each bad value alone.
    WriteFile(
        "\"username\"=\"plainuser\"\n"
        "\"password\"=\"=AAAA\"\n"
        "\"port\"=\"21\"\n"
        "\"tls\"=hex(4):01,00\n"
        "\"verify_certificate\"=\"0\"\n"
        "\"description\"=\"" +
        longText +
        "\"\n"
        "\"server\"=hex(1):68,00,69,00\n");
    ServersKey key = Key();
    Account hand;
    ASSERT_TRUE(FindAccount(&key, "Hand", hand));
    EXPECT_EQ(hand.username, "plainuser");
    EXPECT_NE(hand.password, "=AAAA") << "\"=\" and 4n letters are always decoded";
    // The four letters decode to one unit, and a unit from U+0800 up takes three bytes in UTF-8.
    EXPECT_EQ(hand.password.size(), 3u);  // one UTF-16 unit
    EXPECT_EQ(hand.port, 0u) << "a port stored as text reads as 0";
    EXPECT_FALSE(hand.passive);
    EXPECT_EQ(hand.tls, kTlsNone);
    EXPECT_TRUE(hand.verify_certificate) << "a malformed value keeps certificate checks on";
    EXPECT_TRUE(hand.safe_replace) << "accounts from before the setting replace safely";
    EXPECT_TRUE(hand.conflict_check) << "accounts from before the setting look for changes on the server";
    EXPECT_EQ(hand.protocol, "ftp") << "accounts from before SFTP are FTP accounts";
    EXPECT_EQ(hand.description, longText) << "no length limit";
    EXPECT_EQ(hand.server, "") << "text without its terminator reads as empty";
}

// Written only when off, so an account that keeps the default is stored exactly as before.
TEST_F(AccountStore, TheChangeCheckIsStoredOnlyWhenOff) {
    Account account;
    ASSERT_TRUE(StoreAccount(store, "site", account));
    EXPECT_EQ(Subkey("site")->Query("conflict_check"), nullptr);
    account.conflict_check = false;
    ASSERT_TRUE(StoreAccount(store, "site", account));
    ASSERT_NE(Subkey("site")->Query("conflict_check"), nullptr);
    EXPECT_EQ(Subkey("site")->Query("conflict_check")->type, kRegDword);
    EXPECT_FALSE(ReadAccounts(store).at("site").conflict_check);
    // Storing over an existing subkey must remove the old value. If it merely skipped the default,
    // the earlier value would stay and the check would still read as off.
    account.conflict_check = true;
    ASSERT_TRUE(StoreAccount(store, "site", account));
    EXPECT_EQ(Subkey("site")->Query("conflict_check"), nullptr);
    EXPECT_TRUE(ReadAccounts(store).at("site").conflict_check);
}

// Numbers outside the range move to the nearest end: 0 gives 1 and 9 gives 8. ffffffff must count
// as a large unsigned number, since taken as -1 it would give 1. A missing value or one of the
// wrong type gives 2.
TEST_F(AccountStore, ConnectionsPerAccountReadsWithinOneToEight) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 2},  // missing: the default
        {"\"connections_per_account\"=dword:00000000\n", 1},
        {"\"connections_per_account\"=dword:00000001\n", 1},
        {"\"connections_per_account\"=dword:00000008\n", 8},
        {"\"connections_per_account\"=dword:00000009\n", 8},
        {"\"connections_per_account\"=dword:ffffffff\n", 8},
        {"\"connections_per_account\"=\"4\"\n", 2},  // not a number value
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        WriteFile(stored);
        ServersKey key = Key();
        Account hand;
        ASSERT_TRUE(FindAccount(&key, "Hand", hand));
        EXPECT_EQ(hand.connections_per_account, expected);
    }
}

TEST_F(AccountStore, NamesDifferingInCaseShareOneSubkeyAndTheLaterStoreWins) {
    // Whichever spelling sorts first, the later store's values must end up in the subkey.
    const std::pair<const char*, const char*> orders[] = {{"site", "SITE"}, {"SITE", "site"}};
    // In byte order "SITE" sorts before "site", so the newer account goes once under the spelling
    // that sorts first and once under the other. Each pass has its own directory, so the first
    // can't fix the spelling for the second.
    for (const auto& [first, second] : orders) {
        test::TempDir own;
        SettingsStore s(own.path() + "/harrowdale.reg");
        Account older;
        older.server = "old.example.org";
        Account newer;
        newer.server = "new.example.org";
        newer.port = 2121;
        ASSERT_TRUE(StoreAccount(s, "other", Account{}));
        ASSERT_TRUE(StoreAccount(s, first, older));
        ASSERT_TRUE(StoreAccount(s, second, newer));
        AccountMap map;
        ServersKey key = *OpenServersKey(s);
        LoadAccounts(&key, map);
        ASSERT_EQ(map.size(), 2u) << first << " then " << second;
        ASSERT_EQ(map.count(first), 1u) << "the subkey keeps its first spelling";
        EXPECT_EQ(map[first], newer) << first << " then " << second;
    }
}

TEST_F(AccountStore, StoringOneAccountKeepsEverythingElse) {
    WriteFile(
        "\"server\"=\"hand.example.org\"\n\"colour\"=\"blue\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Kestly\\Harrowdale\\Servers\\Hand\\Sub]\n"
        "\"x\"=dword:1\n");
    ASSERT_TRUE(StoreAccount(store, "New", FullAccount()));
    EXPECT_EQ(Subkey("Hand")->Query("colour")->AsText(), "blue");
    EXPECT_EQ(Subkey("Hand\\Sub")->Query("x")->AsDword(), 1u);
    ServersKey key = Key();
    Account hand;
    ASSERT_TRUE(FindAccount(&key, "Hand", hand));
    EXPECT_EQ(hand.server, "hand.example.org");

    // Deletion is not recursive: the account with a subkey of its own stays.
    AccountMap map;
    LoadAccounts(&key, map);
    // The result tells whether the subkey was removed, not whether the map changed: Hand leaves
    // the map although its subkey stays in the file.
    EXPECT_FALSE(DeleteAccount(&key, map, "Hand"));
    EXPECT_EQ(map.count("Hand"), 0u);
    EXPECT_NE(Subkey("Hand"), nullptr);
    EXPECT_TRUE(DeleteAccount(&key, map, "new"));  // the subkey, whatever its spelling
    EXPECT_EQ(Subkey("New"), nullptr);
    EXPECT_FALSE(DeleteAccount(&key, map, "never there"));
}

TEST_F(AccountStore, LookupsAndRefusals) {
    ASSERT_TRUE(StoreAccount(store, "Main", FullAccount()));
    ServersKey key = Key();
    Account out;
    out.server = "untouched";
    EXPECT_FALSE(FindAccount(&key, "main", out)) << "names compare exactly";
    EXPECT_EQ(out.server, "untouched");

    AccountMap map;
    EXPECT_FALSE(LoadAccounts(nullptr, map));
    EXPECT_FALSE(SaveAccounts(nullptr, map));
    EXPECT_FALSE(FindAccount(nullptr, "Main", out));
    // A backslash separates key names in a path and a line break would split the section line, so
    // such names are refused, as is the empty one. The count below shows that none of them left an
    // account beside Main.
    for (const char* bad : {"", "a\\b", "two\nlines"}) {
        EXPECT_FALSE(StoreAccount(store, bad, Account{})) << bad;
    }
    EXPECT_EQ(ReadAccounts(store).size(), 1u);
}

TEST_F(AccountStore, ReadingAMissingKeyCreatesNothing) {
    EXPECT_TRUE(ReadAccounts(store, kServersKeyPath).empty());
    // The false argument turns creation off, so a missing key is a failure here. The file check
    // then covers both this call and the read before it.
    EXPECT_FALSE(OpenServersKey(store, kServersKeyPath, false));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(OpenServersKey(store));
    EXPECT_NE((*store.Read())->Find(kServersKeyPath), nullptr);
}

}  // namespace
}  // namespace harrowdale
