#include "cli/account_ssh.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/json_text.h"
#include "platform/file_bytes.h"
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

Expected<std::string, std::string> CheckPrivateKeyFile(const std::string& path) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    const std::string prefix = "key file " + path + ": ";
    struct stat st {};
    if (error || ::stat(absolute.c_str(), &st) != 0) {
        return MakeUnexpected(prefix + std::strerror(error ? error.value() : errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return MakeUnexpected(prefix + "not a file");
    }
    std::string text;
    if (const int err = ReadFileBytes(absolute, text); err != 0) {
        return MakeUnexpected(prefix + std::strerror(err));
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    const std::string_view head =
        start == std::string::npos ? std::string_view() : std::string_view(text).substr(start);
    if (head.starts_with("ssh-") || head.starts_with("ecdsa-") || head.starts_with("sk-")) {
        return MakeUnexpected(prefix + "this is a public key; give the private key" +
                              (path.ends_with(".pub") ? " (the same name without .pub)" : ""));
    }
    if (!head.starts_with("-----BEGIN ") || head.find("PRIVATE KEY-----") == std::string_view::npos) {
        return MakeUnexpected(prefix + "not a private key (OpenSSH or PEM: ed25519, ecdsa or rsa)");
    }
    return absolute;
}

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
        json += (json.size() > 1 ? ", " : "");
        json += "{\"type\": " + JsonQuoted(key.key.type) +
                ", \"fingerprint\": " + JsonQuoted(key.fingerprint) + "}";
    }
    return json + "]";
}

}  // namespace harrowdale::cli
