// harrowdale-cli account list|show|set|remove|trust: the FTP and SFTP accounts in the settings store.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/account_ssh.h"
#include "cli/command.h"
#include "platform/shown_name.h"
#include "secrets/account_secrets.h"
#include "servers/account_store.h"
#include "sftp/key_file_check.h"

namespace harrowdale::cli {
namespace {

// Handed to every UsageError call here, to TrustAccountHostKey and to the command object at the
// end, so one text serves them all. Nothing ties it to the parsing: an option added to Set has to
// be added here by hand.
constexpr char kUsage[] =
    "account list [--json]\n"
    "account show NAME [--json]\n"
    "account set NAME [--protocol ftp|sftp] [--server H] [--port N] [--passive|--active] [--username U] "
    "[--password-stdin] [--key FILE] [--key-passphrase-stdin] [--safe-replace on|off] [--trash on|off] "
    "[--conflict-check on|off] "
    "[--description D] [--tls none|explicit|implicit] [--[no-]verify-certificate] [--connections N]\n"
    "account remove NAME\n"
    "account trust NAME [--fingerprint SHA256:...]\n"
    "account move-passwords --to keyring|file [NAME...]";

// Gives the text as a quoted JSON string. Quotes, backslashes and control characters below 0x20
// are escaped; bytes from 0x80 up pass through as they are, so UTF-8 stays UTF-8.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned char because a plain char may be signed: a UTF-8 byte such as 0xC3 would
    // then be negative, pass the test for c < 0x20 and be escaped as a control character.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// The number comes from the settings store and need not be one of the three known ones, hence the
// default. The JSON output writes the number itself instead.
const char* TlsName(uint32_t tls) {
    switch (tls) {
        case kTlsNone:
            return "none";
        case kTlsExplicit:
            return "explicit";
        case kTlsImplicit:
            return "implicit";
        default:
            return "unknown";
    }
}

// What can be said of the password without reading it: the keyring is not asked, so that showing an
// account never waits for it or unlocks it.
const char* PasswordState(const Account& account) {
    // Tested before the password field, so an account set to the keyring gets this answer whatever
    // the field holds, even if the keyring has no entry for it.
    if (account.password_store == PasswordStore::Keyring) {
        return "in the keyring";
    }
    return account.password.empty() ? "empty" : "set";
}

// Follows the same rule as PasswordState: the store is looked at first, the keyring is not asked,
// and the passphrase itself is never returned.
const char* PassphraseState(const Account& account) {
    if (account.password_store == PasswordStore::Keyring) {
        return "in the keyring";
    }
    return account.key_passphrase.empty() ? "empty" : "set";
}

// The password never leaves this program: only whether one is stored, and only for `show`.
std::string AccountJson(const std::string& name, const Account& account, bool withPasswordState) {
    // Text values go through JsonString, which escapes line breaks and control characters below
    // 0x20, so ShownName is not applied here: a reader of the JSON gets the stored value and not a
    // display form.
    std::string out = "{\"name\": " + JsonString(name) + ", \"protocol\": " + JsonString(account.protocol) +
                      ", \"server\": " + JsonString(account.server) +
                      ", \"port\": " + std::to_string(account.port) +
                      ", \"passive\": " + (account.passive ? "true" : "false") +
                      ", \"safe_replace\": " + (account.safe_replace ? "true" : "false") +
                      ", \"trash_deleted\": " + (account.trash_deleted ? "true" : "false") +
                      ", \"conflict_check\": " + (account.conflict_check ? "true" : "false") +
                      ", \"username\": " + JsonString(account.username);
    // Show passes true and List passes false, so a listing says nothing about secrets or host keys
    // beyond which store the account uses.
    if (withPasswordState) {
        out += std::string(", \"password\": ") + JsonString(PasswordState(account));
    }
    out += ", \"key_file\": " + JsonString(account.key_file);
    if (withPasswordState) {
        out += std::string(", \"key_passphrase\": ") + JsonString(PassphraseState(account));
        out += ", \"host_keys\": " + HostKeysJson(account);
    }
    // Here tls is the stored number, while PrintAccount writes its name; scripts that read the
    // JSON depend on it staying a number.
    out += ", \"description\": " + JsonString(account.description) +
           ", \"tls\": " + std::to_string(account.tls) +
           ", \"verify_certificate\": " + (account.verify_certificate ? "true" : "false") +
           ", \"connections_per_account\": " + std::to_string(account.connections_per_account) +
           ", \"password_store\": " + JsonString(PasswordStoreName(account.password_store)) + "}";
    return out;
}

// An SFTP account shows its key and what is known of the host's key instead of the FTP-only settings.
void PrintAccount(const std::string& name, const Account& account) {
    // ParseProtocol gives an empty result for text it does not know, and that compares unequal to
    // Sftp: an account with an unknown protocol is therefore shown with the FTP settings.
    const bool sftp = ParseProtocol(account.protocol) == Protocol::Sftp;
    // The settings file may come from elsewhere (a Windows export): what it holds is written out.
    std::cout << "name: " << ShownName(name) << "\n"
              << "protocol: " << ShownName(account.protocol) << "\n"
              << "server: " << ShownName(account.server) << "\n"
              << "port: " << account.port
              << (account.port == 0 ? (sftp ? " (SFTP default)" : " (FTP default)") : "") << "\n";
    if (!sftp) {
        std::cout << "mode: " << (account.passive ? "passive" : "active") << "\n";
    }
    std::cout << "safe replace: " << (account.safe_replace ? "on" : "off") << "\n"
              << "deleted files: " << (account.trash_deleted ? "moved to /.harrowdale-trash" : "deleted")
              << "\n"
              << "changes on the server: "
              << (account.conflict_check ? "checked before replacing, kept beside" : "not checked") << "\n"
              << "username: " << ShownName(account.username) << "\n"
              << "password: " << PasswordState(account) << "\n"
              << "password store: "
              << (account.password_store == PasswordStore::Keyring ? "the keyring" : "the settings file")
              << "\n";
    if (sftp) {
        std::cout << "key file: " << (account.key_file.empty() ? "none" : ShownName(account.key_file))
                  << "\n";
        // Without a key file there is nothing for a passphrase to open, so the line is left out.
        // AccountJson writes the field in either case, to keep the same set of fields for each
        // account.
        if (!account.key_file.empty()) {
            std::cout << "key passphrase: " << PassphraseState(account) << "\n";
        }
        std::cout << HostKeysText(account);
    }
    std::cout << "description: " << ShownName(account.description) << "\n";
    if (!sftp) {
        std::cout << "tls: " << TlsName(account.tls) << "\n"
                  << "verify certificate: " << (account.verify_certificate ? "yes" : "no") << "\n";
    }
    std::cout << "connections: " << account.connections_per_account << "\n";
}

// Reads the store and gives the key under which the accounts lie. On failure it has already
// printed the reason, so callers only return kExitDataError. The key points at the default store
// and holds no copy of it; Remove also deletes through it.
std::optional<ServersKey> OpenForReading() {
    SettingsStore& store = SettingsStore::Default();
    if (!store.Read()) {
        std::cerr << "harrowdale-cli: cannot read the settings store " << store.path() << "\n";
        return std::nullopt;
    }
    return ServersKey{&store, kServersKeyPath};
}

// Takes no NAME: anything but --json is a usage error, found before the store is opened.
int List(const std::vector<std::string>& args) {
    bool json = false;
    for (const auto& arg : args) {
        if (arg == "--json") {
            json = true;
        } else {
            return UsageError(kUsage, "unexpected argument '" + arg + "'");
        }
    }
    auto key = OpenForReading();
    if (!key) {
        return kExitDataError;
    }
    AccountMap accounts;
    LoadAccounts(&*key, accounts);
    if (!json) {
        for (const auto& [name, account] : accounts) {
            std::cout << ShownName(name) << "\n";
        }
        return kExitOk;
    }
    std::cout << "[";
    // The separator goes before each account except the first, so no comma is left at the end;
    // without accounts the output is an empty array, [].
    bool first = true;
    for (const auto& [name, account] : accounts) {
        std::cout << (first ? "" : ",\n ") << AccountJson(name, account, false);
        first = false;
    }
    std::cout << "]\n";
    return kExitOk;
}

// Accepts --json before or after the NAME. The first argument that is not --json is taken as the
// NAME, and a second one is a usage error.
int Show(const std::vector<std::string>& args) {
    bool json = false;
    std::optional<std::string> name;
    for (const auto& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!name) {
            name = arg;
        } else {
            return UsageError(kUsage, "unexpected argument '" + arg + "'");
        }
    }
    if (!name) {
        return UsageError(kUsage, "account show needs a NAME");
    }
    auto key = OpenForReading();
    if (!key) {
        return kExitDataError;
    }
    Account account;
    // The lookup comes before any output, so an unknown name leaves standard output empty, with
    // --json too.
    if (!FindAccount(&*key, *name, account)) {
        std::cerr << "harrowdale-cli: no account named '" << *name << "'\n";
        return kExitDataError;
    }
    if (json) {
        std::cout << AccountJson(*name, account, true) << "\n";
    } else {
        PrintAccount(*name, account);
    }
    return kExitOk;
}

// Accepts exactly one digit between the two limits, so an empty text, "10" and "03" are all
// refused. This works only while kMaxConnections is at most 9: a higher limit needs a real number
// parser here.
std::optional<uint32_t> ParseConnections(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' + static_cast<char>(kMinConnections) ||
        text[0] > '0' + static_cast<char>(kMaxConnections)) {
        return std::nullopt;
    }
    // The digits are consecutive characters, so '4' - '0' gives 4.
    return static_cast<uint32_t>(text[0] - '0');
}

// The checks on length and digits come first so that std::stoul can neither throw nor overflow,
// and so that the signs and leading blanks it would accept are refused. "00021" gives 21, "65535"
// passes, "65536" fails the range check and "123456" is already too long. 0 is valid and stands
// for the protocol's default.
std::optional<uint32_t> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    unsigned long value = std::stoul(text);
    if (value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Works in stages: parse all arguments, read the secrets from standard input, check the key file,
// then save in one call. A mistake in the arguments or a key that does not open thus ends the
// command before SaveAccount runs. An option that was not given stays an empty optional, which is
// how "leave it alone" is told apart from "set it to empty".
int Set(const std::vector<std::string>& args) {
    std::optional<std::string> name;
    std::optional<std::string> server, username, description, protocol, keyFile;
    std::optional<uint32_t> port, tls, connections;
    std::optional<bool> passive, verify, safeReplace, trash, conflictCheck;
    bool passwordFromStdin = false;
    bool passphraseFromStdin = false;
    // The FTP-only and SFTP-only options given, for the note that they mean nothing to the other protocol.
    std::vector<std::string> ftpOnly, sftpOnly;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A reference to the element, not to the index: it still names the option after next() has
        // moved i on to the value.
        const std::string& arg = args[i];
        // Moves i past the value so that the loop does not look at it again. The value is taken
        // whatever it looks like: "--username --port" sets the user name to "--port". Only the end
        // of the arguments gives an empty result.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--server" || arg == "--port" || arg == "--username" || arg == "--description" ||
            arg == "--tls" || arg == "--connections" || arg == "--protocol" || arg == "--key") {
            auto value = next();
            if (!value) {
                return UsageError(kUsage, arg + " needs a value");
            }
            if (arg == "--server") {
                server = *value;
            } else if (arg == "--protocol") {
                // Checked here but stored as typed; the later comparisons run the stored text
                // through ParseProtocol again.
                if (!ParseProtocol(*value)) {
                    return UsageError(kUsage, "--protocol takes ftp or sftp, not '" + *value + "'");
                }
                protocol = *value;
            } else if (arg == "--key") {
                // May be empty: --key "" skips the file check below and clears the account's key.
                keyFile = *value;
                sftpOnly.push_back(arg);
            } else if (arg == "--username") {
                username = *value;
            } else if (arg == "--description") {
                description = *value;
            } else if (arg == "--connections") {
                connections = ParseConnections(*value);
                if (!connections) {
                    return UsageError(kUsage, "--connections takes a number from " +
                                                  std::to_string(kMinConnections) + " to " +
                                                  std::to_string(kMaxConnections) + ", not '" + *value + "'");
                }
            } else if (arg == "--port") {
                port = ParsePort(*value);
                if (!port) {
                    return UsageError(
                        kUsage,
                        "the port must be a number from 0 to 65535 (0: the protocol's default), not '" +
                            *value + "'");
                }
            } else {
                // Only --tls is left at this point. An option added to the outer condition needs
                // its own branch above, or its value would be read as a TLS mode.
                ftpOnly.push_back(arg);
                if (*value == "none") {
                    tls = kTlsNone;
                } else if (*value == "explicit") {
                    tls = kTlsExplicit;
                } else if (*value == "implicit") {
                    tls = kTlsImplicit;
                } else {
                    return UsageError(kUsage, "--tls takes none, explicit or implicit, not '" + *value + "'");
                }
            }
        } else if (arg == "--safe-replace") {
            auto value = next();
            // A missing value and a wrong one share this message; value_or lets the missing one
            // appear as ''.
            if (!value || (*value != "on" && *value != "off")) {
                return UsageError(kUsage, "--safe-replace takes on or off, not '" + value.value_or("") + "'");
            }
            safeReplace = *value == "on";
        } else if (arg == "--trash") {
            auto value = next();
            if (!value || (*value != "on" && *value != "off")) {
                return UsageError(kUsage, "--trash takes on or off, not '" + value.value_or("") + "'");
            }
            trash = *value == "on";
        } else if (arg == "--conflict-check") {
            auto value = next();
            if (!value || (*value != "on" && *value != "off")) {
                return UsageError(kUsage,
                                  "--conflict-check takes on or off, not '" + value.value_or("") + "'");
            }
            conflictCheck = *value == "on";
        } else if (arg == "--passive" || arg == "--active") {
            // When both --passive and --active are given, the later one wins.
            passive = arg == "--passive";
            ftpOnly.push_back(arg);
        } else if (arg == "--verify-certificate" || arg == "--no-verify-certificate") {
            verify = arg == "--verify-certificate";
            ftpOnly.push_back(arg);
        } else if (arg == "--password-stdin") {
            passwordFromStdin = true;
        } else if (arg == "--key-passphrase-stdin") {
            passphraseFromStdin = true;
            sftpOnly.push_back(arg);
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            // Only a double dash marks an unknown option; an argument with a single dash goes on
            // to the NAME branch.
            return UsageError(kUsage, "unknown option '" + arg + "'");
        } else if (!name) {
            name = arg;
        } else {
            return UsageError(kUsage, "unexpected argument '" + arg + "'");
        }
    }
    if (!name) {
        return UsageError(kUsage, "account set needs a NAME");
    }
    if (name->empty()) {
        std::cerr << "harrowdale-cli: an account name must not be empty\n";
        return kExitUsage;
    }
    // Asked before standard input is read, so that nobody types a password for a name that is then
    // refused.
    if (!IsStorableAccountName(*name)) {
        std::cerr << "harrowdale-cli: an account name must not hold a backslash or a line break\n";
        return kExitUsage;
    }
    // With both, the password is the first line and the passphrase the second.
    auto readLine = [] {
        // Takes one line without its line break, and drops the carriage return that a line ending
        // from Windows leaves behind. Other blanks stay, as they may belong to the password. At
        // the end of input the line is empty and still counts as given.
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    };
    std::optional<std::string> password;
    if (passwordFromStdin) {
        password = readLine();
    }
    std::optional<std::string> passphrase;
    if (passphraseFromStdin) {
        passphrase = readLine();
    }
    // A key named now, or the stored one when only its passphrase comes: the passphrase must open it.
    bool keyNeedsPassphrase = false;
    std::string keyToCheck = keyFile.value_or(std::string());
    // The stored key is looked up only for a passphrase that is not empty. If the store cannot be
    // read or the account does not exist yet, keyToCheck stays empty and the check is skipped.
    if (!keyFile && passphrase && !passphrase->empty()) {
        Account stored;
        if (auto key = OpenForReading(); key && FindAccount(&*key, *name, stored)) {
            keyToCheck = stored.key_file;
        }
    }
    if (!keyToCheck.empty()) {
        // Without --key-passphrase-stdin the check runs with an empty passphrase. A key that needs
        // one is then no error here: it comes back as needsPassphrase, and the user is told after
        // saving.
        auto checked = CheckPrivateKeyFile(keyToCheck, passphrase.value_or(std::string()));
        if (!checked) {
            std::cerr << "harrowdale-cli: " << checked.error() << "\n";
            return kExitDataError;
        }
        // The path the check gives back replaces the typed one, but only for a key named with
        // --key; a stored path that was merely checked is not written again.
        if (keyFile) {
            keyFile = checked->path;
        }
        keyNeedsPassphrase = checked->needsPassphrase && !passphrase;
    }
    SettingsStore& store = SettingsStore::Default();
    // A new key (or none) does not open with the old key's passphrase.
    if (keyFile && !passphrase) {
        // Has to follow the key check, because the comparison is with the path as it will be
        // stored: naming the same key again keeps its passphrase.
        const AccountMap existing = ReadAccounts(store);
        const auto old = existing.find(*name);
        if (old != existing.end() && old->second.key_file != *keyFile) {
            // An empty passphrase, unlike an absent one, is a change that SaveAccount is asked to
            // make.
            passphrase = std::string();
        }
    }
    // Filled in by the function given to SaveAccount, as the account's protocol is needed
    // afterwards even when --protocol was not given.
    std::string storedProtocol;
    auto saved = SaveAccount(
        store, *name,
        [&](Account& account) {
            if (protocol)
                account.protocol = *protocol;
            if (keyFile)
                account.key_file = *keyFile;
            // Read after the new protocol is put in, so the notes at the end go by the protocol
            // the account now has.
            storedProtocol = account.protocol;
            if (server)
                account.server = *server;
            if (port)
                account.port = *port;
            if (passive)
                account.passive = *passive;
            if (safeReplace)
                account.safe_replace = *safeReplace;
            if (trash)
                account.trash_deleted = *trash;
            if (conflictCheck)
                account.conflict_check = *conflictCheck;
            if (username)
                account.username = *username;
            if (description)
                account.description = *description;
            if (tls)
                account.tls = *tls;
            if (verify)
                account.verify_certificate = *verify;
            if (connections)
                account.connections_per_account = *connections;
        },
        SecretChange{password, passphrase});
    if (!saved) {
        std::cerr << "harrowdale-cli: " << saved.error() << "\n";
        return kExitDataError;
    }
    // A passphrase that was only cleared because the key changed is empty here, so it brings no
    // message about a stored secret.
    if (password || (passphrase && !passphrase->empty())) {
        std::cout << saved->message << "\n";
    }
    // A note and not an error: the account is saved by now and the exit code stays kExitOk.
    if (keyNeedsPassphrase && keyFile) {
        std::cerr
            << "harrowdale-cli: the key is protected by a passphrase: give it with --key-passphrase-stdin, "
               "or the window asks for it\n";
    }
    // Stored all the same, so they are there when the account changes protocol again.
    const bool sftp = ParseProtocol(storedProtocol) == Protocol::Sftp;
    // Goes through the options of the other protocol. For an SFTP account, --tls explicit gives
    // "--tls means nothing for an SFTP account; it is kept for FTP".
    for (const std::string& option : sftp ? ftpOnly : sftpOnly) {
        std::cerr << "harrowdale-cli: " << option << " means nothing for an " << (sftp ? "SFTP" : "FTP")
                  << " account; it is kept for " << (sftp ? "FTP" : "SFTP") << "\n";
    }
    return kExitOk;
}

int Remove(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError(kUsage, "account remove needs exactly one NAME");
    }
    const std::string& name = args[0];
    auto key = OpenForReading();
    if (!key) {
        return kExitDataError;
    }
    AccountMap accounts;
    LoadAccounts(&*key, accounts);
    const auto found = accounts.find(name);
    // A copy, made before DeleteAccount gets the same map, because RemoveAccountSecrets needs the
    // account's data after the entry is gone. An unknown name gives a default account and is left
    // for DeleteAccount to report.
    const Account account = found != accounts.end() ? found->second : Account{};
    // The account goes first and its secrets second: when this fails, the function returns before
    // RemoveAccountSecrets and the account does not lose its password.
    if (!DeleteAccount(&*key, accounts, name)) {
        std::cerr << "harrowdale-cli: no account named '" << name << "' was removed\n";
        return kExitDataError;
    }
    // The account is gone either way; an entry the keyring keeps is said, not hidden.
    if (auto removed = RemoveAccountSecrets(name, account); !removed) {
        std::cerr << "harrowdale-cli: " << removed.error() << "\n";
        return kExitDataError;
    }
    return kExitOk;
}

// Names and --to may come in any order, and the last --to counts. All arguments are checked before
// the first password is moved.
int MovePasswords(const std::vector<std::string>& args) {
    std::optional<PasswordStore> to;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--to") {
            // The bound is tested first, as args[i + 1] does not exist when --to is the last
            // argument.
            if (i + 1 >= args.size() || (args[i + 1] != "keyring" && args[i + 1] != "file")) {
                return UsageError(kUsage, "--to takes keyring or file");
            }
            to = args[++i] == "keyring" ? PasswordStore::Keyring : PasswordStore::File;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i][1] == '-') {
            return UsageError(kUsage, "unknown option '" + args[i] + "'");
        } else {
            names.push_back(args[i]);
        }
    }
    if (!to) {
        return UsageError(kUsage, "account move-passwords needs --to keyring or --to file");
    }
    SettingsStore& store = SettingsStore::Default();
    // No names means all accounts. With an empty store the loop below has nothing to do and the
    // command succeeds.
    if (names.empty()) {
        for (const auto& [name, account] : ReadAccounts(store)) {
            names.push_back(name);
        }
    }
    if (*to == PasswordStore::Keyring) {
        // Said once for all: otherwise every account would fail on its own with the same words.
        if (auto checked = CheckKeyring(); !checked) {
            std::cerr << "harrowdale-cli: no password was moved: the keyring cannot be used ("
                      << KeyringProblem(checked.error()) << ")\n";
            return kExitDataError;
        }
    }
    const char* where = *to == PasswordStore::Keyring ? "the keyring" : "the settings file";
    // One account that fails does not stop the others; the failure is kept here, so the exit code
    // reports it even if later accounts succeed.
    int exit = kExitOk;
    for (const std::string& name : names) {
        auto moved = MoveAccountSecrets(store, name, *to);
        // Two answers in one: an empty result is an error, while a result holding false means that
        // the password was already in the wanted place, which counts as success.
        if (!moved) {
            std::cerr << "harrowdale-cli: " << name << ": " << moved.error() << "\n";
            exit = kExitDataError;
        } else if (*moved) {
            std::cout << ShownName(name) << ": password moved to " << where << "\n";
        } else {
            std::cout << ShownName(name) << ": password already in " << where << "\n";
        }
    }
    return exit;
}

// Picks the subcommand by the first argument and passes on the rest; what the subcommand returns
// is the exit code. A new subcommand needs a branch here, its line in kUsage and its name in the
// message for missing arguments.
int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError(kUsage, "account needs list, show, set, remove, trust or move-passwords");
    }
    // Skipping the first element is valid only because empty arguments have already returned.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") {
        return List(rest);
    }
    if (args[0] == "show") {
        return Show(rest);
    }
    if (args[0] == "set") {
        return Set(rest);
    }
    if (args[0] == "remove") {
        return Remove(rest);
    }
    if (args[0] == "trust") {
        // Takes kUsage as a parameter because the text is private to this file, while its usage
        // errors should show the same help.
        return TrustAccountHostKey(rest, kUsage);
    }
    if (args[0] == "move-passwords") {
        return MovePasswords(rest);
    }
    return UsageError(kUsage, "unknown account command '" + args[0] + "'");
}

// Nothing in this file calls Run directly: this object carries it, together with the word
// "account" and the help text.
const CliCommand kAccountCommand("account", kUsage, Run);

}  // namespace
}  // namespace harrowdale::cli
