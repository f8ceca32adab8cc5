// harrowdale-cli account trust NAME [--fingerprint SHA256:...]: records an SFTP server's host key
// after a person (or a script that knows the fingerprint) has seen it.

#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "cli/account_ssh.h"
#include "cli/command.h"
#include "cli/terminal_text.h"
#include "servers/account_store.h"
#include "sftp/host_key_probe.h"
#include "sftp/host_key_text.h"
#include "sftp/ssh_config.h"
#include "upload/upload_settings.h"

namespace harrowdale::cli {
namespace {

// Only the end is trimmed: getline takes the line feed but leaves a carriage return, so "yes \r"
// becomes "yes". An empty answer, or any spelling not listed, counts as no.
bool AnswerIsYes(std::string answer) {
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) {
        answer.pop_back();
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace

// Works in a fixed order: arguments, account, handshake, the key's standing, agreement, and only
// then the record. Every return before TrustHostKey therefore records nothing. Exit codes tell the
// cases apart: 1 for wrong arguments, 2 for account or record trouble, 3 when the key could not be
// read, is revoked or was not agreed to.
int TrustAccountHostKey(const std::vector<std::string>& args, const std::string& usage) {
    std::optional<std::string> name;
    std::optional<std::string> fingerprint;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--fingerprint") {
            if (i + 1 >= args.size()) {
                return UsageError(usage, "--fingerprint needs a value");
            }
            // The value is taken whatever it looks like, and the index moves past it so that the
            // loop does not read it as NAME. If the option is repeated, the last one wins.
            fingerprint = args[++i];
            // As ssh-keygen prints it, or without its "SHA256:".
            if (fingerprint->rfind("SHA256:", 0) != 0) {
                // "abc" becomes "SHA256:abc", so the comparison further down sees one form only.
                fingerprint = "SHA256:" + *fingerprint;
            }
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError(usage, "unknown option '" + args[i] + "'");
        } else if (!name) {
            name = args[i];
        } else {
            return UsageError(usage, "unexpected argument '" + args[i] + "'");
        }
    }
    if (!name) {
        return UsageError(usage, "account trust needs a NAME");
    }
    SettingsStore& store = SettingsStore::Default();
    const auto key = OpenServersKey(store, kServersKeyPath, false);
    Account account;
    // The key is tested before it is dereferenced. Missing settings and a missing account end in
    // the same message.
    if (!key || !FindAccount(&*key, *name, account)) {
        std::cerr << "harrowdale-cli: no account named '" << *name << "'\n";
        return kExitDataError;
    }
    // Settled before any connection is tried, since the handshake below speaks SSH.
    if (ParseProtocol(account.protocol) != Protocol::Sftp) {
        std::cerr << "harrowdale-cli: the account '" << *name
                  << "' is not an SFTP account: only SSH servers have host keys\n";
        return kExitDataError;
    }

    // Only the handshake: nothing of the account (no password, no key) reaches the server here.
    // Where an upload would connect: an alias of ~/.ssh/config is followed, and the key is recorded
    // under the name and port it leads to.
    const SshEndpoint endpoint =
        ResolveSshEndpoint(account.server, static_cast<uint16_t>(account.port), account.username);
    auto read = ReadServerHostKey(endpoint.host, endpoint.port, UploadTimeouts(store));
    if (!read) {
        std::cerr << "harrowdale-cli: cannot read the host key of " << ForTerminal(account.server) << ": "
                  << ForTerminal(read.error().text) << "\n";
        return kExitFailed;
    }
    const ServerHostKey& shown = *read;
    const std::string host = ForTerminal(SshHostName(shown.host, shown.port));
    std::cout << "Host key of " << host << ": " << ForTerminal(shown.type) << " " << shown.fingerprint
              << "\n";
    // Known and revoked keys end the run here. A revoked key thus never reaches the agreement
    // step, and a matching --fingerprint cannot record it. Changed and unknown keys both go on to
    // it; a changed one differs only by the warning.
    switch (shown.check.status) {
        case HostKeyStatus::kKnown:
            std::cout << "This key is already trusted.\n";
            return kExitOk;
        case HostKeyStatus::kRevoked:
            std::cerr << "harrowdale-cli: this key is revoked in known_hosts: it is not trusted\n";
            return kExitFailed;
        case HostKeyStatus::kChanged:
            std::cout << "WARNING: this is not the key on record for " << host << ", which is "
                      << ForTerminal(shown.check.knownType) << " " << shown.check.knownFingerprint
                      << ". Someone may be listening in, or the server was set up anew.\n";
            break;
        case HostKeyStatus::kUnknown:
            break;
    }

    if (fingerprint) {
        // A given fingerprint stands in for the question. On a mismatch the run fails rather than
        // falling back to asking.
        if (*fingerprint != shown.fingerprint) {
            std::cerr << "harrowdale-cli: the server's key is " << shown.fingerprint << ", not "
                      << ForTerminal(*fingerprint) << ": nothing was recorded\n";
            return kExitFailed;
        }
    } else if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        std::cout << "Trust this key and record it? [y/N] " << std::flush;
        std::string answer;
        // End of input counts as a refusal, as the capital N in the prompt promises for a bare
        // Enter.
        if (!std::getline(std::cin, answer) || !AnswerIsYes(answer)) {
            std::cout << "Nothing was recorded.\n";
            return kExitFailed;
        }
    } else {
        // Reached when either stdin or stdout is no terminal: with output in a pipe the user might
        // not see the question, even if an answer could be typed.
        std::cerr << "harrowdale-cli: not asking without a terminal: give --fingerprint " << shown.fingerprint
                  << " once you have checked it with the server's administrator; nothing was recorded\n";
        return kExitFailed;
    }
    // Records the very key that was read and shown above, not one fetched again, so what was
    // agreed to is what gets stored.
    const auto trusted = TrustHostKey(shown.host, shown.port, shown.key);
    if (!trusted) {
        std::cerr << "harrowdale-cli: " << trusted.error() << "\n";
        return kExitDataError;
    }
    std::cout << "Recorded: uploads to " << host << " go ahead.\n";
    return kExitOk;
}

}  // namespace harrowdale::cli
