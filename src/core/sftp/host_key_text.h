#pragma once

// What the user is told about a host key that is not the one on record.

#include <cstdint>
#include <string>

#include "connection/internet_error.h"
#include "sftp/known_hosts.h"

namespace harrowdale {

// "example.org", or "example.org:2222" off the standard port.
std::string SshHostName(const std::string& host, uint16_t port);

// The refusal of a host whose key check did not say kKnown: HostKeyUnknown with "Host key of
// HOST not known (SHA256:...)", HostKeyChanged naming the recorded and the offered fingerprints.
InternetError HostKeyError(const std::string& host, uint16_t port, const HostKey& offered,
                           const HostKeyCheck& check);

}  // namespace harrowdale
