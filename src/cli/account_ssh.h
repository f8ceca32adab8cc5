#pragma once

// The SFTP side of `account`: key files, and what is known of a server's host key.

#include <string>
#include <vector>

#include "platform/expected.h"
#include "servers/account.h"

namespace harrowdale::cli {

// The absolute path of a file that reads as a private key, or why it cannot be one.
Expected<std::string, std::string> CheckPrivateKeyFile(const std::string& path);

// "host key: TYPE SHA256:..." per key on record for the account's server, or "host key: not known".
std::string HostKeysText(const Account& account);
// The same as a JSON list of {"type", "fingerprint"}.
std::string HostKeysJson(const Account& account);

}  // namespace harrowdale::cli
