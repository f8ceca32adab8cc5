#pragma once

// What the user's ~/.ssh/config says about a host, so an alias that works with ssh works here. Only
// the values a connection of ours uses are read: HostName, Port, User, IdentityFile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace harrowdale {

struct SshHostConfig {
    std::string hostName;                    // HostName with %h filled in, else the alias itself
    uint16_t port = 0;                       // 0: not set
    std::string user;                        // empty: not set
    std::vector<std::string> identityFiles;  // expanded, in the order given
};

// Reads $HOME/.ssh/config (see HomeFolder); a missing or unreadable file sets nothing.
SshHostConfig ResolveSshHost(const std::string& alias);

struct SshConfigContext {
    std::string home;       // for ~ and %d, and Include's relative names (home/.ssh)
    std::string localUser;  // %u
    // Reads an Include'd file; false when it cannot be read. Empty: Include is ignored.
    std::function<bool(const std::string& path, std::string& text)> readFile;
};

// The file at configPath, with its includes, as ssh reads it for alias.
SshHostConfig ResolveSshHostIn(const std::string& configPath, const std::string& alias,
                               const SshConfigContext& context);
// The same for a file's text.
SshHostConfig ResolveSshHostFromText(std::string_view text, const std::string& alias,
                                     const SshConfigContext& context);

// Where a connection for an account goes: what the account sets wins, the config fills the rest.
struct SshEndpoint {
    std::string host;  // what to connect to, and the name its host key is recorded under
    uint16_t port = 22;
    std::string user;  // empty when neither the account nor the config names one
    std::vector<std::string> identityFiles;
};

SshEndpoint ResolveSshEndpoint(const std::string& accountHost, uint16_t accountPort,
                               const std::string& accountUser);
SshEndpoint ResolveSshEndpoint(const SshHostConfig& config, uint16_t accountPort,
                               const std::string& accountUser);

}  // namespace harrowdale
