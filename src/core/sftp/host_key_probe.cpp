#include "sftp/host_key_probe.h"

#include <vector>

#include "sftp/ssh_session.h"

namespace harrowdale {

Expected<ServerHostKey, InternetError> ReadServerHostKey(const std::string& host, uint16_t port,
                                                         const ConnectionTimeouts& timeouts) {
    ServerHostKey result;
    result.host = host;
    result.port = port == 0 ? 22 : port;
    // The types on record first, as a connection asks: the key shown is the one an upload meets.
    std::vector<std::string> recordedTypes;
    for (const KnownHostKey& known : FindKnownHostKeys(result.host, result.port)) {
        recordedTypes.push_back(HostKeyType(known.key));
    }
    auto session = SshSession::Connect(result.host, result.port, recordedTypes, timeouts);
    if (!session) {
        return MakeUnexpected(session.error());
    }
    auto key = (*session)->ServerHostKey();
    if (!key) {
        return MakeUnexpected(key.error());
    }
    result.key = std::move(*key);
    result.type = HostKeyType(result.key);
    result.fingerprint = HostKeyFingerprint(result.key);
    result.check = CheckHostKey(result.host, result.port, result.key);
    return result;
}

}  // namespace harrowdale
