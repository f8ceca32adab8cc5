#pragma once

// Every FTP account of the user, one subkey per account below the "Servers" key of the settings
// store. Nothing is cached between calls: each use reads the store afresh (the store itself makes
// an unchanged file cheap to read again).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings_store.h"
#include "servers/account.h"

namespace harrowdale {

inline constexpr char kServersKeyPath[] = "Software\\Kestly\\Harrowdale\\Servers";

// An opened "Servers" key: the store and the key's path below HKEY_CURRENT_USER.
struct ServersKey {
    SettingsStore* store = nullptr;
    std::string path;
};

// Opens the "Servers" key of the default store, creating it (and the application key) when missing.
std::optional<ServersKey> OpenServersKey();
// The same on a given store and key path. With create false a missing key is not created and
// nothing is returned.
std::optional<ServersKey> OpenServersKey(SettingsStore& store, std::string_view keyPath = kServersKeyPath,
                                         bool create = true);

// Empties the map and fills it with every account that can be read. False only without a key.
bool LoadAccounts(const ServersKey* key, AccountMap& accounts);
// Writes every entry of the map in map order; other accounts' subkeys are left alone. False only
// without a key (or when the store cannot be written at all).
bool SaveAccounts(const ServersKey* key, const AccountMap& accounts);
// Removes the name from the map and deletes its subkey; true when the subkey was deleted.
bool DeleteAccount(const ServersKey* key, AccountMap& accounts, std::string_view name);
// Exact-name lookup; leaves `account` unchanged and returns false when the name is not present.
bool FindAccount(const ServersKey* key, std::string_view name, Account& account);
// Adds or replaces one account in the default store in one locked read-modify-write.
bool StoreAccount(std::string_view name, const Account& account);
bool StoreAccount(SettingsStore& store, std::string_view name, const Account& account);
// The same, starting from the stored record of that subkey (any letter case; a new record when
// there is none), so that only what `change` sets is changed.
bool UpdateAccount(SettingsStore& store, std::string_view name, const std::function<void(Account&)>& change);

// For the upload thread: all accounts below keyPath (a path below HKEY_CURRENT_USER such as
// kServersKeyPath). A missing key is not created and gives an empty map.
AccountMap ReadAccounts(SettingsStore& store, std::string_view keyPath = kServersKeyPath);

// Names the store cannot keep as one subkey: empty, or holding a backslash, CR, LF or NUL.
bool IsStorableAccountName(std::string_view name);

}  // namespace harrowdale
