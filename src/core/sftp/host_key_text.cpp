#include "sftp/host_key_text.h"

namespace harrowdale {

std::string SshHostName(const std::string& host, uint16_t port) {
    return port == 22 || port == 0 ? host : host + ":" + std::to_string(port);
}

InternetError HostKeyError(const std::string& host, uint16_t port, const HostKey& offered,
                           const HostKeyCheck& check) {
    const std::string name = SshHostName(host, port);
    const std::string fingerprint = HostKeyFingerprint(offered);
    InternetError error;
    error.code = kErrorInternetSecurityChannelError;
    switch (check.status) {
        case HostKeyStatus::kUnknown:
        case HostKeyStatus::kKnown:
            error.kind = InternetErrorKind::HostKeyUnknown;
            error.text = "Host key of " + name + " not known (" + fingerprint + ")";
            break;
        case HostKeyStatus::kChanged:
            error.kind = InternetErrorKind::HostKeyChanged;
            error.text = "WARNING: the host key of " + name + " has changed: on record " + check.knownType +
                         " " + check.knownFingerprint + ", offered now " + HostKeyType(offered) + " " +
                         fingerprint +
                         ". Nothing was sent to it. If its key was not changed on purpose, someone may be "
                         "listening in; only trusting the new key replaces the one on record";
            break;
        case HostKeyStatus::kRevoked:
            error.kind = InternetErrorKind::HostKeyChanged;
            error.text = "WARNING: the host key of " + name + " (" + fingerprint +
                         ") is marked as revoked in known_hosts; nothing was sent to it";
            break;
    }
    return error;
}

}  // namespace harrowdale
