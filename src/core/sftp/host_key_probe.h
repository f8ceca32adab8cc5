#pragma once

// For the trust questions (the Site Editor, the folder picker, `account trust`): the key a server
// shows, read by connecting only as far as the handshake. Nothing is offered to the server. The
// caller shows the fingerprint and, when the user agrees, records exactly this key with
// TrustHostKey(host, port, key).

#include <cstdint>
#include <string>

#include "connection/remote_connection.h"
#include "platform/expected.h"
#include "sftp/known_hosts.h"

namespace harrowdale {

struct ServerHostKey {
    std::string host;  // the name the key is recorded under (after ~/.ssh/config)
    uint16_t port = 22;
    HostKey key;
    std::string type;         // "ssh-ed25519"
    std::string fingerprint;  // "SHA256:..."
    HostKeyCheck check;       // what known_hosts say of it now
};

Expected<ServerHostKey, InternetError> ReadServerHostKey(const std::string& host, uint16_t port,
                                                         const ConnectionTimeouts& timeouts);

}  // namespace harrowdale
