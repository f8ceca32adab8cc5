/*
 * Keeps an account's secrets either in its settings record or in the keyring, and moves them
 * between the two. The record's password_store says which place counts; while it says Keyring, the
 * writes here leave the record's own secret fields empty. SaveAccount and MoveAccountSecrets
 * collect the secrets in a local `values` array, bring them to their new place and drop the old
 * copy afterwards. The kSecretFields table lets their loops treat the password and the key
 * passphrase alike, except that a passphrase may be missing.
 */
#include "secrets/account_secrets.h"

#include <iterator>

#include "platform/utf16.h"
#include "servers/account_store.h"

namespace harrowdale {
namespace {

constexpr char kInFileTail[] = ": password stored in the settings file (scrambled, readable only by you)";

// The secrets an account has, where each sits in the record and in a change.
struct SecretField {
    SecretKind kind;
    std::string Account::*member;
    std::optional<std::string> SecretChange::*change;
    // A passphrase is there only for a key that has one; a password is always there, even an
    // empty one, so that a missing entry is never taken for an empty password.
    bool alwaysStored;
};

// The row number is also the index into the `values` arrays of SaveAccount and MoveAccountSecrets.
// A further secret would need a row here and its own step in ReadLoginSecrets, which names its
// secrets instead of looping.
constexpr SecretField kSecretFields[] = {
    {SecretKind::Password, &Account::password, &SecretChange::password, true},
    {SecretKind::KeyPassphrase, &Account::key_passphrase, &SecretChange::key_passphrase, false},
};

// The keyring finds an entry by name and kind; server and user name are stored along with it and
// shown in its label. SaveAccount therefore passes the edited record, so that the entry carries
// the new ones.
KeyringEntry EntryFor(std::string_view name, const Account& account, SecretKind kind) {
    return {std::string(name), account.server, account.username, kind};
}

std::string FileMessage(const KeyringError& why) {
    if (IsKeyringAbsent(why)) {
        return kStoredInFileNoKeyring;
    }
    return "The keyring cannot be used (" + KeyringProblem(why) + ")" + kInFileTail;
}

// The stored record under that name in any letter case (one subkey holds them all), and the
// spelling it is stored under.
std::optional<std::pair<std::string, Account>> FindStored(SettingsStore& store, std::string_view name) {
    const AccountMap accounts = ReadAccounts(store);
    // The exact spelling goes first; otherwise the first match in map order counts, so with "Work"
    // stored a search for "WORK" returns "Work" and its record. Callers hand that returned
    // spelling to the keyring, which is searched for the name as given.
    if (auto exact = accounts.find(name); exact != accounts.end()) {
        return *exact;
    }
    for (const auto& [stored, account] : accounts) {
        if (EqualsIgnoreAsciiCase(stored, name)) {
            return std::make_pair(stored, account);
        }
    }
    return std::nullopt;
}

std::string ReadProblem(std::string_view name, SecretKind kind, const KeyringError& error) {
    return "Cannot read the " + std::string(SecretKindName(kind)) + " of " + std::string(name) +
           " from the keyring: " + KeyringProblem(error);
}

// Reads a secret the keyring keeps, where a missing passphrase is simply none.
Expected<std::string, KeyringError> ReadKept(std::string_view name, const SecretField& field,
                                             std::chrono::milliseconds deadline) {
    // Only Missing is turned into an empty passphrase. A locked or silent keyring stays an error,
    // or a passphrase that does exist would be written to the file as empty.
    auto value = ReadFromKeyring(name, field.kind, deadline);
    if (!value && !field.alwaysStored && value.error().fault == KeyringFault::Missing) {
        return std::string();
    }
    return value;
}

}  // namespace

SecretPlacement PlanSecretPlacement(std::chrono::milliseconds deadline) {
    auto checked = CheckKeyring(deadline);
    if (checked) {
        return {PasswordStore::Keyring, kStoredInKeyring};
    }
    return {PasswordStore::File, FileMessage(checked.error())};
}

// Works in three stages: settle the place and collect the secrets, write the record, then clear
// the keyring if the secrets left it. Secrets bound for the keyring are stored there before the
// record is written, so the record's copy is emptied only after the keyring took them.
Expected<SecretPlacement, std::string> SaveAccount(SettingsStore& store, std::string_view name,
                                                   const std::function<void(Account&)>& change,
                                                   const SecretChange& secrets,
                                                   std::chrono::milliseconds deadline) {
    const auto found = FindStored(store, name);
    const std::string filedAs = found ? found->first : std::string(name);
    const Account old = found ? found->second : Account{};
    Account next = old;
    // `change` runs twice, on this copy and again on the record inside UpdateAccount, so it must
    // give the same result both times. The copy is needed early because the keyring entry takes
    // its server and user name from it.
    change(next);

    bool changing = false;
    for (const SecretField& field : kSecretFields) {
        // An optional that holds an empty string counts as a change; only an unset one keeps what
        // is stored.
        changing = changing || (secrets.*field.change).has_value();
    }
    SecretPlacement placement{old.password_store, std::string()};
    // What each secret will be; unset where it stays in the keyring as it is.
    std::optional<std::string> values[std::size(kSecretFields)];
    if (changing) {
        placement = PlanSecretPlacement(deadline);
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            const SecretField& field = kSecretFields[i];
            if ((secrets.*field.change).has_value()) {
                values[i] = *(secrets.*field.change);
            } else if (old.password_store == PasswordStore::File) {
                // The unchanged secret has to travel too, since the record's fields are emptied
                // when the keyring takes over. With only a new password given for a File account
                // that has a passphrase, both go to the keyring.
                values[i] = old.*field.member;
            }
        }
        if (placement.store == PasswordStore::Keyring) {
            for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
                const SecretField& field = kSecretFields[i];
                if (!values[i] || (values[i]->empty() && !field.alwaysStored)) {
                    continue;
                }
                auto stored = StoreInKeyring(EntryFor(filedAs, next, field.kind), *values[i], deadline);
                if (!stored) {
                    // One password_store covers both secrets, so a refusal of either sends both to
                    // the file.
                    placement = {PasswordStore::File, FileMessage(stored.error())};
                    break;
                }
            }
        }
    }
    // Into the file, every secret must be known: those the keyring keeps are read from it.
    if (placement.store == PasswordStore::File && old.password_store == PasswordStore::Keyring) {
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            if (values[i]) {
                continue;
            }
            // A failure here returns before UpdateAccount, so the settings record keeps its old
            // content. With a new password given and the passphrase unchanged, values[0] is set
            // and just the passphrase is read.
            auto kept = ReadKept(filedAs, kSecretFields[i], deadline);
            if (!kept) {
                return MakeUnexpected(ReadProblem(filedAs, kSecretFields[i].kind, kept.error()) +
                                      "; nothing was saved");
            }
            values[i] = std::move(kept).value();
        }
    }
    const bool written = UpdateAccount(store, name, [&](Account& account) {
        change(account);
        account.password_store = placement.store;
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            const SecretField& field = kSecretFields[i];
            if (placement.store == PasswordStore::Keyring) {
                account.*field.member = std::string();
            } else if (values[i]) {
                // Unset values remain at this point only when no secret changed in a File account;
                // the record's own then stay.
                account.*field.member = *values[i];
            }
        }
    });
    if (!written) {
        return MakeUnexpected("cannot write the settings store " + store.path());
    }
    // `old` still says Keyring, without which RemoveAccountSecrets would return at once. A failed
    // removal does not fail the save, because the record now points to the file.
    if (placement.store == PasswordStore::File && old.password_store == PasswordStore::Keyring) {
        // The file has them now; a copy left in the keyring would only go stale.
        (void)RemoveAccountSecrets(filedAs, old, deadline);
    }
    return placement;
}

Expected<std::string, SecretReadError> ReadAccountSecret(std::string_view name, const Account& account,
                                                         SecretKind kind,
                                                         std::chrono::milliseconds deadline) {
    for (const SecretField& field : kSecretFields) {
        if (field.kind != kind) {
            continue;
        }
        if (account.password_store == PasswordStore::File) {
            return account.*field.member;
        }
        auto value = ReadKept(name, field, deadline);
        if (!value) {
            return MakeUnexpected(SecretReadError{value.error(), ReadProblem(name, kind, value.error())});
        }
        return std::move(value).value();
    }
    return std::string();
}

Expected<Account, SecretReadError> ReadLoginSecrets(std::string_view name, const Account& account,
                                                    const std::optional<std::string>& given,
                                                    std::chrono::milliseconds deadline) {
    // A secret the record holds was typed for this connection (or kept in the file): it stands.
    Account login = account;
    if (given) {
        login.password = *given;
    } else if (account.password_store == PasswordStore::File || account.password.empty()) {
        // Reached for a Keyring account only while its password field is empty; a password already
        // in that field spares the keyring read. For a File account this gives back the same
        // field.
        auto password = ReadAccountSecret(name, account, SecretKind::Password, deadline);
        if (!password) {
            return MakeUnexpected(password.error());
        }
        login.password = std::move(password).value();
    }
    // Without a key file the passphrase is not looked up, so trouble with that entry cannot stop a
    // password login.
    if (!account.key_file.empty() &&
        (account.password_store == PasswordStore::File || account.key_passphrase.empty())) {
        auto passphrase = ReadAccountSecret(name, account, SecretKind::KeyPassphrase, deadline);
        if (!passphrase) {
            return MakeUnexpected(passphrase.error());
        }
        login.key_passphrase = std::move(passphrase).value();
    }
    return login;
}

Expected<bool, std::string> MoveAccountSecrets(SettingsStore& store, std::string_view name, PasswordStore to,
                                               std::chrono::milliseconds deadline) {
    const auto found = FindStored(store, name);
    if (!found) {
        return MakeUnexpected("no account named '" + std::string(name) + "'");
    }
    const auto& [filedAs, account] = *found;
    if (account.password_store == to) {
        return false;
    }
    std::string values[std::size(kSecretFields)];
    if (to == PasswordStore::Keyring) {
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            const SecretField& field = kSecretFields[i];
            values[i] = account.*field.member;
            if (values[i].empty() && !field.alwaysStored) {
                continue;
            }
            // Read back inside: the file's copy goes only once the keyring gave the secret back.
            auto stored = StoreInKeyring(EntryFor(filedAs, account, field.kind), values[i], deadline);
            if (!stored) {
                return MakeUnexpected("the keyring cannot take the " +
                                      std::string(SecretKindName(field.kind)) + " of " + filedAs + ": " +
                                      KeyringProblem(stored.error()));
            }
        }
    } else {
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            auto kept = ReadKept(filedAs, kSecretFields[i], deadline);
            if (!kept) {
                return MakeUnexpected(ReadProblem(filedAs, kSecretFields[i].kind, kept.error()));
            }
            values[i] = std::move(kept).value();
        }
    }
    const bool written = UpdateAccount(store, filedAs, [&](Account& record) {
        record.password_store = to;
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            record.*kSecretFields[i].member = to == PasswordStore::Keyring ? std::string() : values[i];
        }
    });
    if (!written) {
        return MakeUnexpected("cannot write the settings store " + store.path());
    }
    if (to == PasswordStore::File) {
        // A successful write is not taken as proof: the record is read again and compared before
        // the keyring entries go, as they would be the only copy if the file had not kept the
        // secrets.
        const auto back = FindStored(store, filedAs);
        for (std::size_t i = 0; i < std::size(kSecretFields); ++i) {
            if (!back || back->second.password_store != PasswordStore::File ||
                back->second.*kSecretFields[i].member != values[i]) {
                return MakeUnexpected("the settings file did not keep the passwords of " + filedAs +
                                      "; the keyring still holds them");
            }
        }
        // `account` was read before the update and still says Keyring, so the removal takes place.
        // An error here means leftover entries, as the record already points to the file.
        if (auto removed = RemoveAccountSecrets(filedAs, account, deadline); !removed) {
            return MakeUnexpected(removed.error());
        }
    }
    return true;
}

Expected<void, std::string> CopyAccountSecrets(std::string_view from, std::string_view to,
                                               const Account& account, std::chrono::milliseconds deadline) {
    if (account.password_store != PasswordStore::Keyring) {
        return {};
    }
    for (const SecretField& field : kSecretFields) {
        // Read directly instead of through ReadKept, which would hide the difference between no
        // passphrase and an empty one; a missing passphrase is skipped, not stored as empty text.
        auto value = ReadFromKeyring(from, field.kind, deadline);
        if (!value && !field.alwaysStored && value.error().fault == KeyringFault::Missing) {
            continue;
        }
        if (!value) {
            return MakeUnexpected(ReadProblem(from, field.kind, value.error()));
        }
        auto stored = StoreInKeyring(EntryFor(to, account, field.kind), *value, deadline);
        if (!stored) {
            return MakeUnexpected("the keyring cannot take the " + std::string(SecretKindName(field.kind)) +
                                  " of " + std::string(to) + ": " + KeyringProblem(stored.error()));
        }
    }
    return {};
}

// Expects the record as it was while the keyring held the secrets. Removing an entry that is not
// there succeeds, so an account without a passphrase passes; the first real failure ends the loop,
// with the password tried first.
Expected<void, std::string> RemoveAccountSecrets(std::string_view name, const Account& account,
                                                 std::chrono::milliseconds deadline) {
    if (account.password_store != PasswordStore::Keyring) {
        return {};
    }
    for (const SecretField& field : kSecretFields) {
        auto removed = RemoveFromKeyring(name, field.kind, deadline);
        if (!removed) {
            return MakeUnexpected("the keyring entry of " + std::string(name) +
                                  " could not be removed: " + KeyringProblem(removed.error()));
        }
    }
    return {};
}

}  // namespace harrowdale
