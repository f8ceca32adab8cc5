#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace harrowdale {

enum TlsMode : uint32_t {
    kTlsNone = 0,      // plain FTP
    kTlsExplicit = 1,  // AUTH TLS, required
    kTlsImplicit = 2,  // TLS from the first byte
};

// The protocol an account speaks, stored as its "protocol" text. A store written before SFTP
// existed has no such value: its accounts are FTP.
inline constexpr char kProtocolFtp[] = "ftp";
inline constexpr char kProtocolSftp[] = "sftp";

enum class Protocol { Ftp, Sftp };

// "ftp" or "sftp" exactly; anything else is no protocol this program speaks.
std::optional<Protocol> ParseProtocol(std::string_view text);
const char* ProtocolName(Protocol protocol);
// Where the account's secrets (its password, and a key's passphrase) are kept: the settings
// file, scrambled, or the desktop's keyring, which leaves none of them in the file.
enum class PasswordStore { File, Keyring };

// "file" or "keyring", the stored "password_store" text.
const char* PasswordStoreName(PasswordStore store);

inline constexpr uint32_t kDefaultConnections = 2;
inline constexpr uint32_t kMinConnections = 1;
inline constexpr uint32_t kMaxConnections = 8;

// One server the user uploads to. The display name is the key it is stored under, not a field.
// Texts are UTF-8.
struct Account {
    std::string server;
    std::string description;
    std::string username;
    std::string password;  // empty in a record read from the store when the keyring holds it
    PasswordStore password_store = PasswordStore::File;
    bool passive = false;
    uint32_t port = 0;  // 0: the protocol's default port (21, 990 for implicit FTPS, 22 for SFTP)
    // As stored, so that a value this version does not know is refused when connecting rather
    // than lost when the account is written back.
    std::string protocol = kProtocolFtp;
    // SFTP: a private key to log in with, and the passphrase that opens it (kept like the password).
    std::string key_file;
    std::string key_passphrase;
    uint32_t tls = kTlsNone;
    bool verify_certificate = true;
    // Uploads go to a hidden name beside the file and are renamed onto it when complete, so the
    // file's readers never see it half written.
    bool safe_replace = true;
    // How many files of this account may be uploaded at the same time, each on its own connection.
    uint32_t connections_per_account = kDefaultConnections;
    // Files deleted on the server for a task that mirrors deletions are moved into
    // "/.harrowdale-trash/YYYY-MM-DD/" instead, so a deletion can be undone by hand.
    bool trash_deleted = false;
    // Before a file we sent is replaced, the server's copy is compared with what we left there; one
    // changed on the server since is kept beside under a new name rather than overwritten.
    bool conflict_check = true;

    bool operator==(const Account&) const = default;
};

// Display names in ordinal UTF-16 code-unit order, exact (case-sensitive) comparison.
struct Utf16NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using AccountMap = std::map<std::string, Account, Utf16NameOrder>;

// "=" followed by four letters "A".."P" per UTF-16 unit of the plain text.
std::u16string ScrambleText(std::u16string_view plain);
// Values not in that form (length not 1 + 4n, or not starting with "=") are plain text, unchanged.
std::u16string UnscrambleText(std::u16string_view stored);
// The same on UTF-8 text (the conversion is lossless both ways).
std::string ScrambleText(std::string_view plain);
std::string UnscrambleText(std::string_view stored);

}  // namespace harrowdale
