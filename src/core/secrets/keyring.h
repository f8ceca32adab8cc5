#pragma once

// The desktop's keyring (the Secret Service on the session bus: GNOME Keyring, KWallet, KeePassXC)
// under a schema of our own. Every call has a deadline: a keyring that does not answer never holds
// up an upload thread or a window for more than a few seconds.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace harrowdale {

enum class SecretKind { Password, KeyPassphrase };

// "password" or "key passphrase": the "kind" attribute, and the word in messages.
const char* SecretKindName(SecretKind kind);

// What one entry is filed under. Only the account and the kind find it again; the server and user
// name are there so that a person recognises the entry in the keyring's own window.
struct KeyringEntry {
    std::string account;
    std::string server;
    std::string username;
    SecretKind kind = SecretKind::Password;
};

enum class KeyringFault {
    NoBus,      // the session has no bus at all (a server, a shell over SSH)
    NoService,  // a bus, but nobody offers the Secret Service on it
    NoLibrary,  // libsecret is not installed
    NoAnswer,   // the keyring did not answer in time
    Locked,     // the entry is there, but its keyring is locked
    Missing,    // no entry for this account
    Failed,     // any other refusal, in the keyring's own words
};

struct KeyringError {
    KeyringFault fault = KeyringFault::Failed;
    std::string detail;  // the library's or the service's words, where there are any
};

// Why a secret could not be read, as the end of "Cannot read the password of NAME from the
// keyring: ...".
std::string KeyringProblem(const KeyringError& error);
// True where the session has no keyring at all, rather than one that failed this time.
bool IsKeyringAbsent(const KeyringError& error);

inline constexpr std::chrono::milliseconds kKeyringDeadline{5000};

// Whether a keyring is there to store secrets in. Without a session bus it answers at once,
// without loading anything.
Expected<void, KeyringError> CheckKeyring(std::chrono::milliseconds deadline = kKeyringDeadline);

// Stores the secret (replacing the account's entry of that kind) and reads it back: a keyring that
// accepts a secret it cannot give back has not stored it.
Expected<void, KeyringError> StoreInKeyring(const KeyringEntry& entry, std::string_view secret,
                                            std::chrono::milliseconds deadline = kKeyringDeadline);

// Never unlocks: a locked keyring is reported as such, so that no prompt waits on a screen nobody
// looks at.
Expected<std::string, KeyringError> ReadFromKeyring(std::string_view account, SecretKind kind,
                                                    std::chrono::milliseconds deadline = kKeyringDeadline);

// Removes the account's entry of that kind; an entry that is not there is no error.
Expected<void, KeyringError> RemoveFromKeyring(std::string_view account, SecretKind kind,
                                               std::chrono::milliseconds deadline = kKeyringDeadline);

}  // namespace harrowdale
