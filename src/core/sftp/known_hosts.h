#pragma once

// Host keys in OpenSSH's known_hosts format: the user's ~/.ssh/known_hosts is read, and our own
// known_hosts in the config folder is read and written. A key is only ever trusted by an explicit
// TrustHostKey; nothing here connects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace harrowdale {

struct HostKey {
    std::string type;  // e.g. "ssh-ed25519"
    std::string blob;  // the SSH wire form of the public key
};

// "SHA256:" and the base64 of the blob's SHA-256 without padding, as `ssh-keygen -l` prints it.
std::string HostKeyFingerprint(const HostKey& key);

// The type named inside the blob (its first string), else key.type: libssh reports some RSA keys by
// their signature name, while the blob always says "ssh-rsa".
std::string HostKeyType(const HostKey& key);

enum class HostKeyStatus {
    kKnown,    // this key is recorded for the host
    kUnknown,  // nothing is recorded for the host
    kChanged,  // the host has another key recorded (of this type or of another type)
    kRevoked,  // this key is marked @revoked: refused even where it is also recorded as known
};

struct HostKeyCheck {
    HostKeyStatus status = HostKeyStatus::kUnknown;
    // For kChanged (and kKnown): the recorded key, one of the same type when there is one.
    std::string knownType;
    std::string knownFingerprint;
};

// The name keys are recorded under: the host in lower case, "[host]:port" when port is not 22
// (port 0 counts as 22).
std::string KnownHostsName(std::string_view host, uint16_t port);

struct KnownHostsFiles {
    std::string user;  // read only
    std::string ours;  // read and written
};

// ~/.ssh/known_hosts and known_hosts in the folder of the settings store.
KnownHostsFiles DefaultKnownHostsFiles();

HostKeyCheck CheckHostKey(const std::string& host, uint16_t port, const HostKey& key);
HostKeyCheck CheckHostKey(const KnownHostsFiles& files, const std::string& host, uint16_t port,
                          const HostKey& key);

// Records key for the host in our file (atomically, 0600), removing what that file recorded for
// the host before; the user's file is never changed. A revoked key is refused.
Expected<void, std::string> TrustHostKey(const std::string& host, uint16_t port, const HostKey& key);
Expected<void, std::string> TrustHostKey(const KnownHostsFiles& files, const std::string& host, uint16_t port,
                                         const HostKey& key);

struct KnownHostKey {
    HostKey key;
    std::string fingerprint;
    std::string file;
};

// What is recorded for the host and not revoked, the user's file first, without connecting.
std::vector<KnownHostKey> FindKnownHostKeys(const std::string& host, uint16_t port);
std::vector<KnownHostKey> FindKnownHostKeys(const KnownHostsFiles& files, const std::string& host,
                                            uint16_t port);

// One line of a known_hosts file.
struct KnownHostsEntry {
    enum class Marker { kNone, kRevoked, kCertAuthority };
    Marker marker = Marker::kNone;
    std::string hosts;  // the comma list, or one hashed name "|1|salt|hash"
    HostKey key;
};

// Empty for blank lines, comments, unknown markers and lines that do not read (old RSA1 keys,
// broken base64), which OpenSSH skips as well.
std::optional<KnownHostsEntry> ParseKnownHostsLine(std::string_view line);
std::vector<KnownHostsEntry> ParseKnownHosts(std::string_view text);

// name as KnownHostsName gives it.
bool KnownHostsEntryMatches(const KnownHostsEntry& entry, std::string_view name);

// The hashed form OpenSSH writes with HashKnownHosts: "|1|" base64(salt) "|" base64(HMAC-SHA1).
std::string HashKnownHostsName(std::string_view name, std::string_view salt);

}  // namespace harrowdale
