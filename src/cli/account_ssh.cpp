/*
 * Looks up the host keys on record for an account's server and renders them as text lines or as a
 * JSON list. Both renderings share one lookup, so an account without a server counts as having no
 * keys: the text then says the key is not known, and the JSON is an empty list.
 */
#include "cli/account_ssh.h"

#include "cli/json_text.h"
#include "sftp/known_hosts.h"
#include "sftp/ssh_config.h"

namespace harrowdale::cli {
namespace {

// Keys are looked up under the name and port a connection would use, after ~/.ssh/config.
std::vector<KnownHostKey> AccountHostKeys(const Account& account) {
    if (account.server.empty()) {
        return {};
    }
    const SshEndpoint endpoint =
        ResolveSshEndpoint(account.server, static_cast<uint16_t>(account.port), account.username);
    return FindKnownHostKeys(endpoint.host, endpoint.port);
}

}  // namespace

std::string HostKeysText(const Account& account) {
    const auto keys = AccountHostKeys(account);
    if (keys.empty()) {
        return "host key: not known\n";
    }
    std::string text;
    for (const KnownHostKey& key : keys) {
        text += "host key: " + key.key.type + " " + key.fingerprint + "\n";
    }
    return text;
}

std::string HostKeysJson(const Account& account) {
    std::string json = "[";
    for (const KnownHostKey& key : AccountHostKeys(account)) {
        // The size is 1 while only the opening bracket is there, so the first key gets no comma.
        json += (json.size() > 1 ? ", " : "");
        json += "{\"type\": " + JsonQuoted(key.key.type) +
                ", \"fingerprint\": " + JsonQuoted(key.fingerprint) + "}";
    }
    return json + "]";
}

}  // namespace harrowdale::cli
