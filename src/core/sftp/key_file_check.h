#pragma once

// The first look at a private key file a user names, so a wrong file is refused where it is
// given rather than at the first upload.

#include <string>

#include "platform/expected.h"

namespace harrowdale {

// The absolute path of a file that reads as a private key (OpenSSH or PEM), or why it cannot be
// one ("key file FILE: No such file or directory", "...: this is a public key; ...").
Expected<std::string, std::string> CheckPrivateKeyFile(const std::string& path);

}  // namespace harrowdale
