#pragma once

// The SFTP side of `account`: what is known of a server's host key.

#include <string>
#include <vector>

#include "servers/account.h"

namespace harrowdale::cli {

// "host key: TYPE SHA256:..." per key on record for the account's server, or "host key: not known".
std::string HostKeysText(const Account& account);
// The same as a JSON list of {"type", "fingerprint"}.
std::string HostKeysJson(const Account& account);

// `account trust`: reads the server's host key, shows it and records it once it is agreed.
int TrustAccountHostKey(const std::vector<std::string>& args, const std::string& usage);

}  // namespace harrowdale::cli
