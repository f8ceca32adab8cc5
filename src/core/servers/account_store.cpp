#include "servers/account_store.h"

#include <algorithm>
#include <memory>

#include "platform/utf16.h"

namespace harrowdale {
namespace {

std::string ReadText(const RegKey& key, const char* name) {
    const RegValue* value = key.Query(name);
    if (value == nullptr) {
        return {};
    }
    return value->AsText().value_or(std::string());
}

uint32_t ReadNumber(const RegKey& key, const char* name, uint32_t fallback = 0) {
    const RegValue* value = key.Query(name);
    if (value == nullptr) {
        return fallback;
    }
    return value->AsDword().value_or(fallback);
}

Account ReadAccount(const RegKey& key) {
    Account account;
    account.server = ReadText(key, "server");
    account.description = ReadText(key, "description");
    account.username = UnscrambleText(ReadText(key, "username"));
    // Only "keyring" moves the password out of the file: a store from before the keyring, with no
    // such value, reads as it always has.
    account.password_store = EqualsIgnoreAsciiCase(ReadText(key, "password_store"), "keyring")
                                 ? PasswordStore::Keyring
                                 : PasswordStore::File;
    if (account.password_store == PasswordStore::File) {
        account.password = UnscrambleText(ReadText(key, "password"));
    }
    account.port = ReadNumber(key, "port");
    if (key.Query("protocol") != nullptr) {
        account.protocol = ReadText(key, "protocol");
    }
    account.key_file = ReadText(key, "key_file");
    if (account.password_store == PasswordStore::File) {
        account.key_passphrase = UnscrambleText(ReadText(key, "key_passphrase"));
    }
    account.passive = ReadNumber(key, "passive") != 0;
    account.tls = ReadNumber(key, "tls");
    // Checking the certificate is the safe reading of a value that is missing or malformed.
    account.verify_certificate = ReadNumber(key, "verify_certificate", 1) != 0;
    // Accounts stored before the setting existed get it too.
    account.safe_replace = ReadNumber(key, "safe_replace", 1) != 0;
    // A value out of range from a hand edit counts as its nearest allowed number.
    account.connections_per_account = std::clamp(
        ReadNumber(key, "connections_per_account", kDefaultConnections), kMinConnections, kMaxConnections);
    account.trash_deleted = ReadNumber(key, "trash_deleted", 0) != 0;
    // On unless turned off: accounts stored before the setting existed are checked too.
    account.conflict_check = ReadNumber(key, "conflict_check", 1) != 0;
    return account;
}

void LoadFromTree(const RegTree& tree, std::string_view path, AccountMap& accounts) {
    const RegKey* servers = tree.Find(path);
    if (servers == nullptr) {
        return;
    }
    for (const std::string& name : servers->SubkeyNames()) {
        accounts[name] = ReadAccount(*servers->Subkey(name));
    }
}

void WriteAccount(RegKey& key, const Account& account) {
    key.Set("description", RegValue::Text(account.description));
    key.Set("server", RegValue::Text(account.server));
    key.Set("port", RegValue::Dword(account.port));
    key.Set("passive", RegValue::Dword(account.passive ? 1 : 0));
    key.Set("username", RegValue::Text(ScrambleText(account.username)));
    // With the keyring the file keeps no trace of the password, not even a scrambled one.
    if (account.password_store == PasswordStore::Keyring) {
        key.DeleteValue("password");
    } else {
        key.Set("password", RegValue::Text(ScrambleText(account.password)));
    }
    key.Set("tls", RegValue::Dword(account.tls));
    key.Set("verify_certificate", RegValue::Dword(account.verify_certificate ? 1 : 0));
    key.Set("safe_replace", RegValue::Dword(account.safe_replace ? 1 : 0));
    key.Set("connections_per_account", RegValue::Dword(account.connections_per_account));
    key.Set("protocol", RegValue::Text(account.protocol));
    key.Set("key_file", RegValue::Text(account.key_file));
    if (account.password_store == PasswordStore::Keyring) {
        key.DeleteValue("key_passphrase");
    } else {
        key.Set("key_passphrase", RegValue::Text(ScrambleText(account.key_passphrase)));
    }
    // Written only when on, so an account that never used it is stored exactly as before.
    if (account.trash_deleted) {
        key.Set("trash_deleted", RegValue::Dword(1));
    } else {
        key.DeleteValue("trash_deleted");
    }
    // Written only when off, for the same reason.
    if (account.conflict_check) {
        key.DeleteValue("conflict_check");
    } else {
        key.Set("conflict_check", RegValue::Dword(0));
    }
    key.Set("password_store", RegValue::Text(PasswordStoreName(account.password_store)));
}

void SaveToTree(RegTree& tree, std::string_view path, const AccountMap& accounts) {
    auto servers = tree.Create(path);
    if (!servers) {
        return;
    }
    for (const auto& [name, account] : accounts) {
        auto key = (*servers)->CreateSubkey(name);
        if (!key) {
            continue;  // a name the store cannot keep is skipped; the others are still written
        }
        WriteAccount(**key, account);
    }
}

}  // namespace

bool IsStorableAccountName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\\\r\n\0", 4)) == std::string_view::npos &&
           IsValidUtf8(name);
}

std::optional<ServersKey> OpenServersKey() {
    return OpenServersKey(SettingsStore::Default());
}

std::optional<ServersKey> OpenServersKey(SettingsStore& store, std::string_view keyPath, bool create) {
    auto tree = store.Read();
    if (!tree) {
        return std::nullopt;
    }
    if ((*tree)->Find(keyPath) == nullptr) {
        if (!create) {
            return std::nullopt;
        }
        auto made = store.Modify([&](RegTree& t) { (void)t.Create(keyPath); });
        if (!made) {
            return std::nullopt;
        }
    }
    return ServersKey{&store, std::string(keyPath)};
}

bool LoadAccounts(const ServersKey* key, AccountMap& accounts) {
    if (key == nullptr || key->store == nullptr) {
        return false;
    }
    accounts.clear();
    auto tree = key->store->Read();
    if (tree) {
        LoadFromTree(**tree, key->path, accounts);
    }
    return true;
}

bool SaveAccounts(const ServersKey* key, const AccountMap& accounts) {
    if (key == nullptr || key->store == nullptr) {
        return false;
    }
    return key->store->Modify([&](RegTree& tree) { SaveToTree(tree, key->path, accounts); }).has_value();
}

bool DeleteAccount(const ServersKey* key, AccountMap& accounts, std::string_view name) {
    if (auto it = accounts.find(name); it != accounts.end()) {
        accounts.erase(it);
    }
    if (key == nullptr || key->store == nullptr) {
        return false;
    }
    bool deleted = false;
    auto written = key->store->Modify([&](RegTree& tree) {
        RegKey* servers = tree.Find(key->path);
        deleted = servers != nullptr && !name.empty() && servers->DeleteSubkey(name).has_value();
    });
    return written && deleted;
}

bool FindAccount(const ServersKey* key, std::string_view name, Account& account) {
    AccountMap accounts;
    if (!LoadAccounts(key, accounts)) {
        return false;
    }
    auto it = accounts.find(name);
    if (it == accounts.end()) {
        return false;
    }
    account = it->second;
    return true;
}

bool StoreAccount(std::string_view name, const Account& account) {
    return StoreAccount(SettingsStore::Default(), name, account);
}

bool StoreAccount(SettingsStore& store, std::string_view name, const Account& account) {
    return UpdateAccount(store, name, [&](Account& stored) { stored = account; });
}

bool UpdateAccount(SettingsStore& store, std::string_view name, const std::function<void(Account&)>& change) {
    if (!IsStorableAccountName(name)) {
        return false;
    }
    // Loading, changing and writing back happen under one lock, so a second process storing
    // another account at the same moment cannot have its account overwritten by our older copy.
    auto written = store.Modify([&](RegTree& tree) {
        AccountMap accounts;
        LoadFromTree(tree, kServersKeyPath, accounts);
        Account record;
        // A name differing only in letter case addresses the same subkey: start from its record,
        // and drop the other spelling from the map so that its old record is not written over
        // the new one when that spelling sorts later.
        for (auto it = accounts.begin(); it != accounts.end();) {
            if (EqualsIgnoreAsciiCase(it->first, name)) {
                record = it->second;
                it = accounts.erase(it);
            } else {
                ++it;
            }
        }
        change(record);
        accounts[std::string(name)] = record;
        SaveToTree(tree, kServersKeyPath, accounts);
    });
    return written.has_value();
}

AccountMap ReadAccounts(SettingsStore& store, std::string_view keyPath) {
    // The upload thread asks before every job; while the file is unchanged the store hands out
    // the same tree, so the accounts decoded from it last time are still exact.
    struct Decoded {
        std::shared_ptr<const RegTree> tree;
        std::string path;
        AccountMap accounts;
    };
    thread_local Decoded last;
    auto tree = store.Read();
    if (!tree) {
        return {};
    }
    if (last.tree != *tree || last.path != keyPath) {
        last.accounts.clear();
        LoadFromTree(**tree, keyPath, last.accounts);
        last.tree = *tree;
        last.path = std::string(keyPath);
    }
    return last.accounts;
}

}  // namespace harrowdale
