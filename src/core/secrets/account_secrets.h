#pragma once

// Where an account's password lives, as one set of operations over the settings file and the
// keyring: saving a changed account, reading its password when connecting, moving passwords from
// one store to the other, copying and removing an account's keyring entry.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/settings_store.h"
#include "secrets/keyring.h"
#include "servers/account.h"

namespace harrowdale {

inline constexpr char kStoredInKeyring[] = "Password stored in the keyring";
inline constexpr char kStoredInFileNoKeyring[] =
    "No keyring available: password stored in the settings file (scrambled, readable only by you)";

// Where a password saved now goes, and the sentence that tells the user so.
struct SecretPlacement {
    PasswordStore store = PasswordStore::File;
    std::string message;
};

// Where a password saved now would go: the keyring, where one answers.
SecretPlacement PlanSecretPlacement(std::chrono::milliseconds deadline = kKeyringDeadline);

// The secrets a save changes; those left empty keep what is stored.
struct SecretChange {
    std::optional<std::string> password;
    std::optional<std::string> key_passphrase;
};

// Adds or changes the account `name`: `change` edits the stored record's other fields, the given
// secrets go to the keyring where one answers and into the file otherwise. Nothing is written when
// a secret that must move with the account cannot be read. The error is a sentence for the user.
Expected<SecretPlacement, std::string> SaveAccount(SettingsStore& store, std::string_view name,
                                                   const std::function<void(Account&)>& change,
                                                   const SecretChange& secrets,
                                                   std::chrono::milliseconds deadline = kKeyringDeadline);

struct SecretReadError {
    KeyringError keyring;
    std::string message;  // "Cannot read the password of NAME from the keyring: it is locked"
};

// The secret to log in with, from where the account keeps it. Never an empty stand-in for one the
// keyring would not give.
Expected<std::string, SecretReadError> ReadAccountSecret(
    std::string_view name, const Account& account, SecretKind kind,
    std::chrono::milliseconds deadline = kKeyringDeadline);

// The account as it logs in: its password, and its key's passphrase where it has a key file, read
// from where the account keeps them. A password given for the run (`given`) is used instead of the
// stored one.
Expected<Account, SecretReadError> ReadLoginSecrets(std::string_view name, const Account& account,
                                                    const std::optional<std::string>& given = std::nullopt,
                                                    std::chrono::milliseconds deadline = kKeyringDeadline);

// Moves one account's secrets into `to`, each read back from there before the old copy goes.
// Returns whether anything moved (false: it was there already).
Expected<bool, std::string> MoveAccountSecrets(SettingsStore& store, std::string_view name, PasswordStore to,
                                               std::chrono::milliseconds deadline = kKeyringDeadline);

// The keyring entries of `from` also under `to`, for an account saved under a new name. Nothing
// to do for an account whose password is in the file.
Expected<void, std::string> CopyAccountSecrets(std::string_view from, std::string_view to,
                                               const Account& account,
                                               std::chrono::milliseconds deadline = kKeyringDeadline);

// Removes the keyring entries of an account that is deleted (kept in the keyring: `account`).
Expected<void, std::string> RemoveAccountSecrets(std::string_view name, const Account& account,
                                                 std::chrono::milliseconds deadline = kKeyringDeadline);

}  // namespace harrowdale
